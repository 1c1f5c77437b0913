# The client side of the stand-in: ClientManager opens a client for a UDID, and the client's hid()
# plays touch events the way a device would, one after another, taking a swipe's duration to play
# it before it asks for the next event.
#
# Where the events go:
#   FBIDB_RECORD      when set, a file that gets one JSON line per event, with the time
#                     (time.monotonic()) it was handed over; the client's opening is recorded too
#   the devsim device when $HOME/Library/Developer/CoreSimulator/Devices/<udid>/ exists, its
#                     touches.jsonl gets the press and swipe lines that its screen draws
# FBIDB_TIME_SCALE (default 1) scales the time a swipe takes to play; 0 plays it at once.
#
# For tests that must know when a script has handled its input: on SIGUSR1 the client records
# {"kind": "settled"} once everything that reached the process before the signal has been
# handled and the event loop has nothing left to do for it.
import asyncio
import json
import os
import signal
import time
from contextlib import asynccontextmanager

from idb.common.types import HIDDirection, HIDPress, HIDSwipe

# Loop turns without pacing that count as settled: far more than the few turns that one line
# needs to travel from the pipe through a reader and an event source into hid().
SETTLE_TURNS = 50


def _append(path, entry):
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def touch_line(event):
    """The devsim screen's line for an event, or None for events it does not draw."""
    if isinstance(event, HIDPress):
        p = event.action.point
        direction = "down" if event.direction == HIDDirection.DOWN else "up"
        return {"kind": "press", "direction": direction, "x": p.x, "y": p.y}
    if isinstance(event, HIDSwipe):
        return {"kind": "swipe", "x1": event.start.x, "y1": event.start.y,
                "x2": event.end.x, "y2": event.end.y, "duration": event.duration}
    return None


def _device_touches(udid):
    home = os.environ.get("HOME", "")
    if not home or not udid:
        return None
    folder = os.path.join(home, "Library", "Developer", "CoreSimulator", "Devices", udid)
    return os.path.join(folder, "touches.jsonl") if os.path.isdir(folder) else None


class Client:
    def __init__(self, udid, companion_path):
        self.udid = udid
        self.companion_path = companion_path
        self._record = os.environ.get("FBIDB_RECORD") or None
        self._touches = _device_touches(udid)
        self._scale = float(os.environ.get("FBIDB_TIME_SCALE", "1"))
        self._playing = 0  # swipes being played right now (0 or 1)

    def _play(self, event):
        line = touch_line(event)
        if self._record:
            _append(self._record, {"t": time.monotonic(), **(line or {"kind": repr(event)})})
        if self._touches and line:
            _append(self._touches, line)

    async def hid(self, event_iterator):
        async for event in event_iterator:
            self._play(event)
            if isinstance(event, HIDSwipe):
                self._playing += 1
                try:
                    await asyncio.sleep(max(event.duration, 0) * self._scale)
                finally:
                    self._playing -= 1

    async def _settle(self):
        quiet = 0
        while quiet < SETTLE_TURNS:
            await asyncio.sleep(0)
            quiet = 0 if self._playing else quiet + 1
        _append(self._record, {"t": time.monotonic(), "kind": "settled"})


class ClientManager:
    def __init__(self, companion_path=None, **_options):
        self.companion_path = companion_path

    @asynccontextmanager
    async def from_udid(self, udid):
        client = Client(udid, self.companion_path)
        loop = asyncio.get_running_loop()
        settling = set()
        if client._record:
            def on_signal():
                task = loop.create_task(client._settle())
                settling.add(task)
                task.add_done_callback(settling.discard)
            loop.add_signal_handler(signal.SIGUSR1, on_signal)
            _append(client._record, {"t": time.monotonic(), "kind": "open", "udid": udid,
                                     "companion": self.companion_path})
        try:
            yield client
        finally:
            if client._record:
                loop.remove_signal_handler(signal.SIGUSR1)
