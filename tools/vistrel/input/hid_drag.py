# Live drag: holds one touch (HID) stream open to the simulator through fb-idb's client and plays
# the finger's path on it as short swipe segments.
#
# Run by vistrel with fb-idb's own interpreter: hid_drag.py UDID COMPANION_PATH [DAMPING]
# Standard input carries one event per line: a letter ("D" down, "M" move, "U" up, "T" tap), x
# and y in device points. The script ends when its input ends.
#
# A finger that stays within HOLD_SLOP of where it went down for HOLD_AFTER seconds is held: the
# finger-down reaches the device at once (a long press: context menus, moving icons, selecting
# text), its later moves move the pressed finger, and the lift lifts it. A quicker press and
# lift is one tap at the lift, and a finger that moves away first drags as segments.
#
# One event loop, two tasks: the reader turns lines into gesture state, the event source turns
# that state into events for the client. Both run on the loop's one thread, so the state needs
# no lock; while the client is busy with an event, new lines only overwrite the state, so moves
# that arrive meanwhile collapse into the newest point.
import asyncio
import math
import sys
import time

from idb.common.types import HIDDirection, HIDPress, HIDSwipe, HIDTouch, Point
from idb.grpc.management import ClientManager

DUR_MIN = 0.016  # shortest playback of one segment, in seconds
DUR_MAX = 0.28  # longest playback of one segment, in seconds
DAMP = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
RELEASE_DUR = 0.22 * DAMP  # a horizontal release is slowed so that the content does not fling
MIN_SEG = 14.0  # shorter segments could read as a tap to the simulator
HOLD_AFTER = 0.5  # seconds a finger must stay put to be held
HOLD_SLOP = 10.0  # how far, in points, a held finger may wander from where it went down


class Gesture:
    def __init__(self):
        self.down = None
        self.last = None  # where the last played segment ended
        self.target = None  # the newest point not yet played
        self.tap = None
        self.moved = False
        self.release = False
        self.done = False
        self.hold_at = None  # when the finger counts as held, while it may still be
        self.held = None  # where the held finger is now, while it is held
        self.lift = None  # where a held finger was lifted, not yet played
        self.wake = asyncio.Event()


def parse_line(raw):
    """Returns (letter, x, y), or None for a line that is not one event."""
    fields = raw.decode("utf-8", "replace").split()
    if len(fields) != 3:
        return None
    try:
        x, y = float(fields[1]), float(fields[2])
    except ValueError:
        return None
    if not (math.isfinite(x) and math.isfinite(y)):
        return None
    return fields[0], x, y


def apply_line(g, raw):
    event = parse_line(raw)
    if event is None:
        return
    letter, x, y = event
    if letter == "D":
        if g.held is not None and g.lift is None:
            g.lift = g.held  # the held finger's lift was lost: it is lifted where it is
        g.down = g.last = (x, y)
        g.target = None
        g.moved = g.release = False
        g.hold_at = time.monotonic() + HOLD_AFTER
        g.wake.set()
    elif letter == "M":
        g.target = (x, y)
        if g.held is None:
            g.moved = True
            if g.hold_at is not None and not near(g.down, (x, y)):
                g.hold_at = None
        g.wake.set()
    elif letter == "U":
        g.hold_at = None
        if g.held is not None:
            g.lift = (x, y)
        elif g.moved:
            g.target = (x, y)
            g.release = True
        else:
            g.tap = (x, y)
        g.wake.set()
    elif letter == "T":
        g.tap = (x, y)
        g.wake.set()


async def read_lines(g, stream):
    while True:
        try:
            raw = await stream.readline()
        except ValueError:
            continue  # a line over the reader's limit: its bytes are dropped
        if not raw:
            break
        apply_line(g, raw)
    g.done = True
    g.wake.set()


def near(a, b):
    return (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2 <= HOLD_SLOP * HOLD_SLOP


async def wait_wake(g):
    """Waits for the reader's wake-up, or until the pending hold is due."""
    if g.hold_at is None:
        await g.wake.wait()
        return
    try:
        await asyncio.wait_for(g.wake.wait(), max(0.0, g.hold_at - time.monotonic()))
    except asyncio.TimeoutError:
        pass


def hold_due(g):
    return g.hold_at is not None and g.held is None and time.monotonic() >= g.hold_at


def held_events(g):
    """The events of a held finger: its newest point, then its lift; clears what they use."""
    out = []
    if g.target is not None and g.lift is None and g.target != g.held:
        g.held, g.target = g.target, None
        out.append(press(g.held, HIDDirection.DOWN))
    if g.lift is not None:
        point, g.lift, g.held = g.lift, None, None
        g.target = None
        out.append(press(point, HIDDirection.UP))
    return out


def press(point, direction):
    x, y = point
    return HIDPress(action=HIDTouch(point=Point(x=x, y=y)), direction=direction)


def is_horizontal(g):
    if g.down is None:
        return False
    return abs(g.target[0] - g.down[0]) > abs(g.target[1] - g.down[1])


def next_segment(g, t_prev, now):
    """Consumes the pending target; returns (start, end, duration) or None when nothing plays."""
    horizontal = is_horizontal(g)
    if horizontal and not g.release:
        g.target = None  # horizontal drags wait for the lift
        return None
    dx, dy = g.target[0] - g.last[0], g.target[1] - g.last[1]
    if dx * dx + dy * dy < MIN_SEG * MIN_SEG:
        g.release = False  # the lift's short tail is dropped; the target waits for more
        return None
    start, end = g.last, g.target
    g.last, g.target = end, None
    duration = min(max(DAMP * (now - t_prev), DUR_MIN), DUR_MAX)
    if g.release:
        if horizontal:
            duration = max(duration, RELEASE_DUR)
        g.release = False
    return start, end, duration


async def events(g):
    t_prev = time.monotonic()
    while True:
        await wait_wake(g)
        g.wake.clear()
        if g.done:
            if g.held is not None:
                yield press(g.held, HIDDirection.UP)
            return
        if g.held is not None and g.hold_at is not None:
            # A new press came while the finger was held: the old one is lifted first.
            for event in held_events(g):
                yield event
            t_prev = time.monotonic()
        if hold_due(g):
            g.hold_at = None
            g.held, g.target = g.down, None
            yield press(g.held, HIDDirection.DOWN)
            continue
        if g.held is not None:
            for event in held_events(g):
                yield event
            t_prev = time.monotonic()
            continue
        if g.tap is not None:
            point, g.tap = g.tap, None
            yield press(point, HIDDirection.DOWN)
            yield press(point, HIDDirection.UP)
            t_prev = time.monotonic()
            continue
        if g.target is None or g.last is None or g.target == g.last:
            continue
        now = time.monotonic()
        segment = next_segment(g, t_prev, now)
        if segment is None:
            continue
        t_prev = now
        (x1, y1), (x2, y2), duration = segment
        yield HIDSwipe(start=Point(x=x1, y=y1), end=Point(x=x2, y=y2), delta=None, duration=duration)


async def main(udid, companion):
    g = Gesture()
    loop = asyncio.get_running_loop()
    stream = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(stream), sys.stdin)
    reader = asyncio.create_task(read_lines(g, stream))
    manager = ClientManager(companion_path=companion)
    async with manager.from_udid(udid=udid) as client:
        await client.hid(events(g))
    reader.cancel()


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: hid_drag.py UDID COMPANION_PATH [DAMPING]")
    asyncio.run(main(sys.argv[1], sys.argv[2]))
