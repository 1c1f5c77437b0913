"""The screenshot workers of the real vistrel, seen through the shot starts that devsim's simctl
records (while its log exists): the workers' start-up stagger, the pool's rate and the even
spacing of its shots."""

import os
import time
import unittest

import harness
from harness import Device, Vistrel

WORKERS = 4


def shots(dev):
    """(start in seconds on the wall clock, worker index) of every screenshot so far."""
    out = []
    for s in harness.read_jsonl(os.path.join(dev.dir, "shots.jsonl")):
        index = int(s["path"].rsplit("-", 1)[1].split(".")[0])
        out.append((s["start_us"] / 1e6, index))
    return out


class ScreenshotPool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dev = cls.enterClassContext(Device()).boot_still()
        open(os.path.join(cls.dev.dir, "shots.jsonl"), "w").close()  # simctl logs shots into it
        cls.v = cls.enterClassContext(Vistrel(cls.dev, extra_args=["-workers", str(WORKERS)]))
        cls.v.wait_frame()

    def test_workers_start_60_ms_apart(self):
        first = {}
        for start, index in shots(self.dev):
            first.setdefault(index, start)
        self.assertEqual(sorted(first), list(range(WORKERS)))
        for i in range(1, WORKERS):
            # 60 ms later, give or take the time each takes to start its simctl; without the
            # stagger they start within a few milliseconds of each other.
            self.assertGreaterEqual(first[i] - first[i - 1], 0.03, (i, first))

    def test_pool_shoots_at_the_presets_rate_evenly_spaced(self):
        # "saver" is 3 frames a second: each worker waits 4 ÷ 3 s, the pool shoots every 1/3 s.
        self.assertEqual(self.v.get("/config?preset=saver")[0], 200)
        try:
            time.sleep(4)  # a cycle or two to fall into step at the new rate
            since = time.time()
            time.sleep(4)
            starts = sorted(s for s, _ in shots(self.dev) if s >= since)
        finally:
            self.v.get("/config?preset=high")
        # About 12 in 4 s; each worker shooting every 1/3 s would make 48.
        self.assertGreaterEqual(len(starts), 6, starts)
        self.assertLessEqual(len(starts), 16, starts)
        gaps = [b - a for a, b in zip(starts, starts[1:])]
        # Evenly spaced is 1/3 s apart. Workers on their own clocks keep the 60 ms stagger: three
        # shots in 0.18 s, then a pause of more than a second.
        self.assertGreater(min(gaps), 0.1, gaps)


if __name__ == "__main__":
    unittest.main()
