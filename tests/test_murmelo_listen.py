"""murmelo's listening session through the real binary with the scripted engine: files read whole,
the control words on standard input, microphone sessions through a PulseAudio server of this
file's own (scripts/sound-server: speech made with flite and played into its "mic" sink, whose
monitor is the default source), the end-of-speech rule, and the failures the host sees."""

import json
import os
import signal
import subprocess
import tempfile
import time
import unittest
import wave

import harness
import sound_server
from listen_session import ListenSession
from sound_server import SoundServer

MURMELO = os.path.join(harness.BIN, "murmelo")

tmp = None
speech_wav = None
sound_env = None  # the environment that reaches the sound server


def setUpModule():
    global tmp, speech_wav, sound_env
    tmp = unittest.enterModuleContext(
        tempfile.TemporaryDirectory(prefix="murmelo-listen-", ignore_cleanup_errors=True))
    speech_wav = os.path.join(tmp, "speech.wav")
    subprocess.run(["flite", "-t", "turn on the lights in the kitchen", "-o", speech_wav],
                   check=True)
    if not os.path.exists(sound_server.SCRIPT):
        return  # the microphone classes skip
    # A server of this file's own, even when the test run has one: other tests play speech into
    # their "mic" sink at the same time, and this file's sessions must not hear it.
    sound_env = unittest.enterModuleContext(SoundServer())


def write_script(text):
    fd, path = tempfile.mkstemp(dir=tmp, suffix=".script")
    with os.fdopen(fd, "w") as f:
        f.write(text)
    return path


def write_wav(name, rate, frames, channels=1):
    path = os.path.join(tmp, name)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"\x01\x00" * frames * channels)
    return path


class Session(ListenSession):
    """One `murmelo listen` with the scripted engine playing `script`."""

    def __init__(self, script, *args, env=None):
        e = dict(env or sound_env or os.environ)
        e["MURMELO_SCRIPTED_ENGINE"] = write_script(script)
        super().__init__(*args, env=e)


def error(message, code="failed"):
    return [{"type": "error", "code": code, "message": message}, {"type": "end"}]


class Files(unittest.TestCase):
    def test_a_file_is_fed_whole_then_the_session_finishes(self):
        path = write_wav("a.wav", 16000, 16800)
        # A transcript given again unchanged writes no second "partial".
        script = ("at 0.5 transcript half way\nat 0.7 transcript half way\n"
                  "at 1.0 transcript all of it\nfinish {frames} frames\n")
        with Session(script, "--file", path) as s:
            events, rc = s.finish()
        self.assertEqual(events, [{"type": "partial", "text": "half way"},
                                  {"type": "partial", "text": "all of it"},
                                  {"type": "final", "text": "16800 frames"}, {"type": "end"}])
        self.assertEqual(rc, 0)

    def test_the_engine_ends_the_session_with_its_own_final_or_error(self):
        path = write_wav("b.wav", 16000, 32000)
        cases = [
            ("at 0.2 final \t early words \n", [{"type": "partial", "text": "\t early words "},
                                               {"type": "final", "text": "early words"},
                                               {"type": "end"}], 0),
            ("at 0.3 error the model broke\n",
             error("Speech recognition stopped: the model broke"), 1),
            ("finish  \u3000\n", error("Nothing was heard.", "no-speech"), 0),
        ]
        for script, want, want_rc in cases:
            with self.subTest(script=script), Session(script, "--file", path) as s:
                events, rc = s.finish()
                self.assertEqual(events, want)
                self.assertEqual(rc, want_rc)

    def test_bad_files_end_in_an_error_or_no_speech_never_a_crash(self):
        whole = write_wav("whole.wav", 16000, 16000)
        with open(whole, "rb") as f:
            data = f.read()
        cases = {
            "missing": (os.path.join(tmp, "missing.wav"), False),
            "empty": (self._bytes("empty.wav", b""), False),
            "not audio": (self._bytes("text.wav", b"this is plainly not audio\n" * 20), False),
            "truncated": (self._bytes("half.wav", data[: len(data) // 2]), True),
            "header only": (self._bytes("head.wav", data[:44]), True),
            # A name that is not UTF-8 still shows in the error, its odd byte replaced.
            "not UTF-8": (os.path.join(tmp, "\udcff.wav"), False),
            "a directory": (tmp, False),
        }
        # What the error says after the path, where it matters.
        reasons = {"a directory": "Is a directory",
                   "not audio": "Format not recognised. The formats read here are WAV, AIFF, CAF, "
                                "FLAC, Ogg (Vorbis or Opus) and MP3; AAC and ALAC (.m4a) are not."}
        for name, (path, opens) in cases.items():
            with self.subTest(name), Session("finish {frames}\n", "--file", path) as s:
                events, rc = s.finish()
                if not opens:
                    self.assertEqual(rc, 1)
                    self.assertEqual(len(events), 2, events)
                    self.assertEqual(events[1], {"type": "end"})
                    self.assertEqual(events[0]["code"], "failed")
                    prefix = f"Couldn't read {path}: ".replace("\udcff", "\ufffd")
                    self.assertTrue(events[0]["message"].startswith(prefix), events[0])
                    self.assertGreater(len(events[0]["message"]), len(prefix))
                    if name in reasons:
                        self.assertEqual(events[0]["message"], prefix + reasons[name])
                    continue
                # What the file really holds is delivered, and no more.
                self.assertEqual(rc, 0, events)
                self.assertEqual(events[-1], {"type": "end"})
                if events[0]["type"] == "final":
                    self.assertLessEqual(int(events[0]["text"]), 8000)
                else:
                    self.assertEqual(events, error("Nothing was heard.", "no-speech"))

    def test_abort_and_the_end_of_input_act_while_the_file_blocks(self):
        # A FIFO that nobody writes blocks its reader in the open.
        fifo = os.path.join(tmp, "nobody-writes.wav")
        os.mkfifo(fifo)
        for how in ("abort", "end of input"):
            with self.subTest(how), Session("at 0 transcript never\n", "--file", fifo) as s:
                time.sleep(0.5)
                if how == "abort":
                    s.send("abort\n")
                else:
                    s.close()
                events, rc = s.finish(timeout=5)
                self.assertEqual((events, rc), ([{"type": "end"}], 0))

    def _bytes(self, name, data):
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path


class Conversion(unittest.TestCase):
    def test_files_with_many_channels_or_an_odd_rate_are_recognised(self):
        sentence = "turn on the lights in the kitchen"
        original = os.path.join(tmp, "slt.wav")
        subprocess.run(["flite", "-voice", "slt", "-t", sentence, "-o", original], check=True)
        env = {k: v for k, v in os.environ.items() if k != "MURMELO_SCRIPTED_ENGINE"}
        for rate, channels in (("22050", "6"), ("11025", "3")):
            path = os.path.join(tmp, f"slt-{rate}-{channels}.wav")
            subprocess.run(["sox", original, "-r", rate, "-c", channels, path], check=True)
            with self.subTest(rate=rate, channels=channels):
                # The recogniser's own engine, which converts to its 16 kHz mono format; standard
                # input stays open until the end, as a host keeps it.
                with subprocess.Popen([MURMELO, "listen", "--file", path], env=env,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE) as proc:
                    events = [json.loads(line) for line in proc.stdout]
                    proc.stdin.close()
                    self.assertEqual(proc.wait(timeout=120), 0, events)
                self.assertEqual(events[-2]["type"], "final", events)
                heard = events[-2]["text"].lower().split()
                # Compared by words, with room for one or two misheard ones.
                self.assertGreaterEqual(sum(w in heard for w in sentence.split()), 5, heard)


class NeedsSoundServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if sound_env is None:
            raise unittest.SkipTest("scripts/sound-server is not there")


class ControlWords(NeedsSoundServer):
    def test_standard_input_at_end_from_the_start_cancels_with_end_alone(self):
        for path in (None, write_wav("c.wav", 16000, 16000)):
            args = ["--file", path] if path else []
            with self.subTest(file=path), Session("setup 0.5\nat 0 transcript hello\n", *args) as s:
                s.close()
                events, rc = s.finish()
                self.assertEqual(events, [{"type": "end"}])
                self.assertEqual(rc, 0)

    def test_stop_with_blanks_finishes_once_and_other_words_are_ignored(self):
        with Session("at 0.1 transcript hello there\n", "--silence", "60") as s:
            s.wait_for("partial")
            s.send("Stop\nstopp\n\n")
            time.sleep(0.5)
            self.assertNotIn("final", s.types())
            s.send(" stop\t\r\n\u00a0stop\n")
            events, rc = s.finish()
        self.assertEqual(events, [{"type": "ready"}, {"type": "partial", "text": "hello there"},
                                  {"type": "final", "text": "hello there"}, {"type": "end"}])
        self.assertEqual(rc, 0)

    def test_abort_and_stop_then_end_of_input_give_end_alone(self):
        for words in ("abort\n", "stop\n"):
            script = "latency 0.5\nat 0.1 transcript hello\n"
            with self.subTest(words=words), Session(script, "--silence", "60") as s:
                s.wait_for("partial")
                s.send(words)
                s.close()
                events, rc = s.finish()
                self.assertEqual([e["type"] for e in events], ["ready", "partial", "end"])
                self.assertEqual(rc, 0)

    def test_stop_before_the_engine_is_ready_ends_the_session_once_it_is(self):
        script = "setup 1\nat 0 transcript never\nfinish finished after {frames} frames\n"
        with Session(script) as s:
            s.send("stop\n")
            events, rc = s.finish(timeout=20)  # standard input stays open throughout
        self.assertEqual(events, [{"type": "final", "text": "finished after 0 frames"},
                                  {"type": "end"}])
        self.assertEqual(rc, 0)


class Microphone(NeedsSoundServer):
    def test_speech_gives_ready_partials_and_a_final_by_the_silence_rule(self):
        script = ("at 0.1 transcript {frames}\n"
                  "at 0.3 transcript turn on\nat 0.8 transcript turn on the lights\n"
                  "at 1.3 transcript turn on the lights in the kitchen\n")
        with Session(script) as s:
            s.wait_for("ready")
            subprocess.run(["paplay", "--device=mic", speech_wav], env=sound_env, check=True,
                           timeout=60)
            events, rc = s.finish()
            times = [t for t, e in s.timed]
        # Capture hands on whole blocks of 4096 frames.
        self.assertEqual(events[1]["type"], "partial")
        frames = int(events.pop(1)["text"])
        self.assertEqual(frames % 4096, 0, frames)
        self.assertGreater(frames, 0)
        times.pop(1)
        self.assertEqual(events, [
            {"type": "ready"},
            {"type": "partial", "text": "turn on"},
            {"type": "partial", "text": "turn on the lights"},
            {"type": "partial", "text": "turn on the lights in the kitchen"},
            {"type": "final", "text": "turn on the lights in the kitchen"},
            {"type": "end"}])
        self.assertEqual(rc, 0)
        # The final follows the silence rule, not the first tick after the last change.
        self.assertGreater(times[4] - times[3], 1.4)

    def test_no_speech_ends_with_no_speech_after_the_wait(self):
        # The default wait, and one off the whole seconds, where a slower tick would show.
        for args, wait, bound in (([], 8.0, 8.6), (["--wait", "1.5"], 1.5, 1.85)):
            with self.subTest(args=args), Session("", *args) as s:
                events, rc = s.finish()
                ready, end = s.timed[0][0], s.timed[-1][0]
                self.assertEqual(events, [{"type": "ready"},
                                          *error("Nothing was heard.", "no-speech")])
                self.assertEqual(rc, 0)
                # The wait counts from the start (before "ready"); the verdict comes at the
                # first 0.2 s tick past it.
                self.assertGreater(end, wait)
                self.assertLess(end - ready, bound)

    def test_no_capture_device(self):
        empty = os.path.join(tmp, "no-devices.conf")
        open(empty, "w").close()
        env = dict(sound_env, ALSA_CONFIG_PATH=empty)
        with Session("at 0 transcript hello\n", env=env) as s:
            events, rc = s.finish()
        self.assertEqual(events, error("Couldn't start the microphone: No microphone found."))
        self.assertEqual(rc, 1)


class SoundServerGone(NeedsSoundServer):
    """A sound server that dies or stops (SIGSTOP) is reported as a failure within seconds, never
    as "no-speech", a cut-short "final" or a wait for libpulse's own timeouts."""

    def with_server(self, test):
        with SoundServer() as env:
            pid = int(env["SOUND_SERVER_PID"])
            try:
                test(env, pid)
            finally:
                try:
                    os.kill(pid, signal.SIGCONT)
                except ProcessLookupError:
                    pass  # killed by the test

    def test_listening_fails_when_the_server_dies_or_stops(self):
        # A short silence rule, which a quiet transcript would satisfy before the loss is seen.
        script = "at 0.2 transcript turn on\n"
        stopped = "the microphone stopped."
        silent = "the microphone sent no sound for 2 seconds."
        # Killed, the server closes its socket, and the capture thread reports the loss at once
        # (in hundredths of a second: the bound leaves a busy machine room and stays below the
        # silence check's 2 s). That is so where the audio comes over the socket; where it comes
        # in shared memory, libpulse's default on one machine, libpulse can deadlock its own
        # thread and the capture thread with it as the server goes, and the silence check
        # answers: 2 s after the last sound, at its next 0.2 s tick, as it does for a stopped
        # server, which says nothing at all.
        # (signal, a line for the client's configuration, the reasons, earliest, latest)
        losses = [(signal.SIGKILL, "enable-shm = no", (stopped,), 0, 1.5),
                  (signal.SIGKILL, "", (stopped, silent), 0, 4.0),
                  (signal.SIGSTOP, "", (silent,), 1.0, 4.0)]
        for sig, conf, reasons, earliest, latest in losses:
            for when in ("ready", "partial"):
                def test(env, pid):
                    if conf:
                        with open(env["PULSE_CLIENTCONFIG"], "a") as f:
                            f.write(conf + "\n")
                    with Session(script, "--silence", "0.6", env=env) as s:
                        s.wait_for(when)
                        lost = time.monotonic() - s.started
                        os.kill(pid, sig)
                        events, rc = s.finish(timeout=10)
                        failed = s.timed[-2][0] - lost
                    self.assertEqual(rc, 1, events)
                    self.assertIn(events[-2:], [error("Couldn't keep listening: " + r)
                                                for r in reasons])
                    self.assertEqual({e["type"] for e in events[:-2]} - {"ready", "partial"}, set())
                    self.assertGreaterEqual(failed, earliest, events)
                    self.assertLess(failed, latest, events)
                with self.subTest(signal=sig.name, config=conf, after=when):
                    self.with_server(test)

    def test_speaking_aloud_when_the_server_dies_fails_saying_so_once(self):
        def test(env, pid):
            proc = subprocess.Popen([MURMELO, "speak"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
            proc.stdin.write(b"Hello there, this sentence goes on for a good few seconds, long "
                             b"after the sound server is gone.")
            proc.stdin.close()
            self.assertEqual(json.loads(proc.stdout.readline()), {"type": "start"})
            os.kill(pid, signal.SIGKILL)
            events = [json.loads(line) for line in proc.stdout]
            self.assertEqual(proc.wait(timeout=10), 1)
            proc.stdout.close()
            proc.stderr.close()
            self.assertEqual(events[-1], {"type": "end"})
            message = events[-2]["message"]
            self.assertTrue(message.startswith("Couldn't play the speech: "), events)
            self.assertEqual(message.count("play the speech"), 1, message)
        self.with_server(test)

    def test_commands_on_a_stopped_server_say_so_within_seconds(self):
        cases = {
            ("status",): "Couldn't check the microphone: the sound system did not answer "
                         "within 3 seconds.",
            ("listen",): "Couldn't check the microphone: the sound system did not answer "
                         "within 3 seconds.",
            ("speak",): "Couldn't play the speech: the sound system did not answer within "
                        "3 seconds",
        }

        def test(env, pid):
            os.kill(pid, signal.SIGSTOP)
            for args, message in cases.items():
                with self.subTest(args=args):
                    p = subprocess.run([MURMELO, *args], input=b"Hi there", capture_output=True,
                                       env=env, timeout=10)
                    events = [json.loads(line) for line in p.stdout.splitlines()]
                    self.assertEqual((events, p.returncode), (error(message), 1))
            # A file needs no sound server at all.
            out = os.path.join(tmp, "stopped-server.wav")
            p = subprocess.run([MURMELO, "speak", "--out", out], input=b"Hi there",
                               capture_output=True, env=env, timeout=10)
            self.assertEqual(p.returncode, 0, p.stdout)
        self.with_server(test)


if __name__ == "__main__":
    unittest.main()
