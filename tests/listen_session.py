"""One `murmelo listen` under a test: standard input stays open until closed, and the events are
collected as they come, each with the seconds since the session started."""

import json
import os
import subprocess
import threading
import time

import harness

MURMELO = os.path.join(harness.BIN, "murmelo")


class ListenSession:
    def __init__(self, *args, env):
        self.started = time.monotonic()
        self.proc = subprocess.Popen([MURMELO, "listen", *args], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.timed = []  # (seconds since start, event)
        self._cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            event = json.loads(line)
            with self._cond:
                self.timed.append((time.monotonic() - self.started, event))
                self._cond.notify_all()

    def events(self):
        with self._cond:
            return [e for _, e in self.timed]

    def types(self):
        return [e["type"] for e in self.events()]

    def send(self, text):
        self.proc.stdin.write(text.encode())
        self.proc.stdin.flush()

    def close(self):
        self.proc.stdin.close()

    def wait_until(self, predicate, what, timeout=30):
        """Waits until predicate(the events so far) holds; kills the session and fails if it never does."""
        with self._cond:
            ok = self._cond.wait_for(lambda: predicate([e for _, e in self.timed]), timeout)
        if not ok:
            self.proc.kill()
            raise AssertionError(f"no {what}; got {self.events()}")

    def wait_for(self, kind, timeout=30):
        self.wait_until(lambda events: kind in [e["type"] for e in events], f"{kind!r} event", timeout)

    def finish(self, timeout=60):
        """Waits for the exit; returns the events and the exit status."""
        try:
            rc = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError(f"murmelo did not end; events so far {self.types()}")
        time.sleep(0.05)  # the reader thread takes the last lines
        return self.events(), rc

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if not f.closed:
                f.close()
