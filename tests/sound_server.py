"""A PulseAudio server of one test file's own (scripts/sound-server), for tests whose sessions must
hear only their own speech: the test run's shared server carries other files' playback too."""

import os
import subprocess

import harness

SCRIPT = os.path.join(harness.SOURCE, "scripts", "sound-server")


class SoundServer:
    """Started by start(), which returns the environment that reaches it (SOUND_SERVER_PID in it
    names the daemon, for tests that kill or stop it); stopped by stop(). As a context manager it
    gives that environment and stops the server on exit."""

    def __init__(self):
        self._proc = None

    def start(self):
        # The script prints the server's environment and then holds it until its input closes.
        self._proc = subprocess.Popen(
            ["bash", "-c", f'source "{SCRIPT}" && sound_server_start && '
                           "export SOUND_SERVER_PID && env -0 && read -r _; sound_server_stop"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        out = b""
        while not out.endswith(b"\0") or b"ALSA_CONFIG_PATH=" not in out:
            chunk = self._proc.stdout.read1(65536)
            if not chunk:
                raise RuntimeError("the sound server did not start")
            out += chunk
        return dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)

    def stop(self):
        if self._proc:
            self._proc.stdin.close()
            self._proc.wait(timeout=30)
            self._proc = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
