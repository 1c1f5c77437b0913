# The touch events of fb-idb's client, as plain records.
from dataclasses import dataclass
from enum import Enum
from typing import Optional


class HIDDirection(Enum):
    DOWN = 0
    UP = 1


@dataclass
class Point:
    x: float
    y: float


@dataclass
class HIDTouch:
    point: Point


@dataclass
class HIDPress:
    action: HIDTouch
    direction: HIDDirection


@dataclass
class HIDSwipe:
    start: Point
    end: Point
    delta: Optional[float]
    duration: float
