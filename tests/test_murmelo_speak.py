"""murmelo speak through the real binary: files rendered by espeak-ng and read back, the voice and
rate choices seen in what is rendered, the write failure the host sees, and speech aloud through a
PulseAudio server of this file's own (scripts/sound-server), recorded from its "speaker" sink."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import wave

import harness
from sound_server import SoundServer

MURMELO = os.path.join(harness.BIN, "murmelo")

tmp = None
sound_env = None


def setUpModule():
    global tmp, sound_env
    if not sys.platform.startswith("linux"):
        raise unittest.SkipTest("espeak-ng and the PulseAudio test server are this system's voice and sound")
    tmp = unittest.enterModuleContext(
        tempfile.TemporaryDirectory(prefix="murmelo-speak-", ignore_cleanup_errors=True))
    # A server of this file's own, so that the recording holds this file's speech alone.
    sound_env = unittest.enterModuleContext(SoundServer())


def speak(text, *args, env=None):
    """`text` as a string, or as bytes taken as they are."""
    data = text if isinstance(text, bytes) else text.encode()
    p = subprocess.run([MURMELO, "speak", *args], input=data, capture_output=True,
                       timeout=120, env=env or sound_env)
    return p.returncode, [json.loads(line) for line in p.stdout.decode().splitlines()], p.stderr


def wav_frames(path):
    with wave.open(path, "rb") as w:
        return w.getnframes(), w.getframerate(), w.getnchannels(), w.getsampwidth()


class ToFile(unittest.TestCase):
    def render(self, text, *args):
        path = os.path.join(tmp, "out.wav")
        if os.path.exists(path):
            os.remove(path)
        rc, evs, err = speak(text, "--out", path, *args)
        self.assertEqual((rc, err), (0, b""), evs)
        return path, evs

    def test_writes_one_start_and_done_with_the_frames_the_file_holds(self):
        path, evs = self.render("  Hi there, this is a file.\n\n")
        self.assertEqual([e["type"] for e in evs], ["start", "done"])
        frames, rate, channels, width = wav_frames(path)
        self.assertGreater(frames, 0)
        self.assertEqual(evs[1], {"type": "done", "frames": frames})
        self.assertEqual((rate, channels, width), (22050, 1, 2))

    def test_voice_and_rate_choices_show_in_the_rendered_length(self):
        text = "The quick brown fox jumps over the lazy dog."

        def frames(*args):
            return self.render(text, *args)[1][-1]["frames"]

        normal = frames()
        # A locale without a voice falls back to US English; "--locale" given twice: the first wins.
        self.assertEqual(frames("--locale", "xx_XX"), normal)
        self.assertEqual(frames("--locale", "en_US", "--locale", "de_DE"), normal)
        self.assertNotEqual(frames("--locale", "de_DE"), normal)
        # A rate above 1 is clamped (a rate below 0, or no number, is a usage error).
        fastest, slowest = frames("--rate", "1"), frames("--rate", "0")
        self.assertLess(fastest, normal)
        self.assertGreater(slowest, normal)
        for rate, want in (("5", fastest), ("-0", slowest), ("0.5", normal)):
            with self.subTest(rate=rate):
                self.assertEqual(frames("--rate", rate), want)
        self.assertEqual(frames("--rate"), normal)
        # An encoding or modifier in the locale does not change the voice.
        self.assertEqual(frames("--locale", "en_US.UTF-8"), normal)
        self.assertEqual(frames("--locale", "de_DE.UTF-8@euro"), frames("--locale", "de_DE"))

    def test_text_after_a_nul_is_spoken_too(self):
        spoken = lambda text: self.render(text)[1][-1]["frames"]
        self.assertEqual(spoken(b"first\0second"), spoken("first second"))

    def test_missing_folder_fails_without_start_or_file(self):
        # A folder name that is not UTF-8 shows in the message with its odd byte replaced.
        for name in ("missing", "missing-\udcff"):
            path = os.path.join(tmp, name, "x.wav")
            with self.subTest(name=name):
                rc, evs, err = speak("Hi there", "--out", path)
                self.assertEqual(rc, 1)
                self.assertEqual(err, b"")
                self.assertEqual([e["type"] for e in evs], ["error", "end"])
                self.assertEqual(evs[0]["code"], "failed")
                want = f"Couldn't write the speech: create {path}: No such file or directory"
                self.assertEqual(evs[0]["message"], want.replace("\udcff", "\ufffd"))
                self.assertFalse(os.path.exists(os.path.dirname(path)))

    def test_rendering_over_a_longer_file_leaves_exactly_a_fresh_file(self):
        fresh, _ = self.render("Hi there")
        with open(fresh, "rb") as f:
            want = f.read()
        path = os.path.join(tmp, "longer.wav")
        with open(path, "wb") as f:
            f.write(b"\xAA" * (len(want) * 3))
        rc, evs, err = speak("Hi there", "--out", path)
        self.assertEqual((rc, err), (0, b""), evs)
        with open(path, "rb") as f:
            got = f.read()
        self.assertEqual(len(got), len(want))
        self.assertEqual(got[:44], want[:44])

    def test_a_write_that_fails_leaves_the_path_as_it_was(self):
        # The file-size limit stands in for a full disk: writes past 8 KiB fail. The speech is
        # written beside the path and moved there once complete, so a file that was there
        # before stays as it was, and where there was none, none is left.
        old = b"an earlier recording " * 5000
        for existed in (False, True):
            with self.subTest(existed=existed), tempfile.TemporaryDirectory(dir=tmp) as d:
                path = os.path.join(d, "full.wav")
                if existed:
                    with open(path, "wb") as f:
                        f.write(old)
                p = subprocess.run(["bash", "-c", 'trap "" XFSZ; ulimit -f 8; exec "$0" speak --out "$1"',
                                    MURMELO, path],
                                   input=b"Hi there, this takes more than eight kilobytes.",
                                   capture_output=True, timeout=60, env=sound_env)
                evs = [json.loads(line) for line in p.stdout.decode().splitlines()]
                # (Standard error is not looked at: the limit also trips libpulse's shared
                # memory, which the synthesizer's sound library sets up and reports there.)
                self.assertEqual(p.returncode, 1, evs)
                self.assertEqual([e["type"] for e in evs], ["start", "error", "end"])
                self.assertTrue(evs[1]["message"].startswith(
                    f"Couldn't write the speech: write {path}: "), evs)
                self.assertEqual(os.listdir(d), ["full.wav"] if existed else [])
                if existed:
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), old)

    def test_with_standard_output_closed_the_file_holds_only_audio(self):
        path = os.path.join(tmp, "closed.wav")
        p = subprocess.run(["sh", "-c", 'exec "$0" speak --out "$1" >&-', MURMELO, path],
                           input=b"Hi there", capture_output=True, timeout=60, env=sound_env)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(data[:4], b"RIFF")
        self.assertNotIn(b'"type"', data)
        self.assertGreater(wav_frames(path)[0], 0)


def utf16_slice(text, start, length):
    units = text.encode("utf-16-le")
    return units[2 * start: 2 * (start + length)].decode("utf-16-le")


class Aloud(unittest.TestCase):
    def words(self, text):
        rc, evs, err = speak(text)
        self.assertEqual((rc, err), (0, b""), evs)
        return [e for e in evs if e["type"] == "word"]

    def test_word_ranges_of_text_that_is_not_utf8_are_those_of_its_repaired_form(self):
        self.assertEqual(self.words(b"abc \xff\xfe def ghi"), self.words("abc \ufffd\ufffd def ghi"))

    def test_word_ranges_are_whole_words_of_the_text(self):
        # (text, the words its ranges cover): the synthesizer reads some of these as other words
        # than the text's own, or marks a blank; each range is still one whole word of the text.
        cases = [
            ("\x1b[31mred", ["[31mred"]),
            ("x \U0001F600 y", ["x", "\U0001F600", "y"]),
            ("cafe\u0301 ok", ["cafe\u0301", "ok"]),
            ("don't stop-me now", ["don't", "stop-me", "now"]),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                got = [utf16_slice(text, w["start"], w["length"]) for w in self.words(text)]
                self.assertEqual(got, want)

    def test_words_follow_the_playback_and_the_speaker_hears_them(self):
        raw = os.path.join(tmp, "speaker.raw")
        rec = subprocess.Popen(["parec", "--device=speaker.monitor", "--raw", "--format=s16le",
                                "--channels=1", "--rate=22050", raw], env=sound_env)
        try:
            time.sleep(0.3)
            proc = subprocess.Popen([MURMELO, "speak"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=sound_env)
            proc.stdin.write(b"Hi there\n")
            proc.stdin.close()
            timed = []
            for line in proc.stdout:
                timed.append((time.monotonic(), json.loads(line)))
            self.assertEqual(proc.wait(timeout=60), 0)
            self.assertEqual(proc.stderr.read(), b"")
            proc.stdout.close()
            proc.stderr.close()
            time.sleep(0.3)
        finally:
            rec.send_signal(signal.SIGINT)
            rec.wait(timeout=10)
        evs = [e for _, e in timed]
        self.assertEqual(evs, [{"type": "start"}, {"type": "word", "start": 0, "length": 2},
                               {"type": "word", "start": 3, "length": 5}, {"type": "done"}])
        at = [t for t, _ in timed]
        # "there" is heard about a quarter of a second after "Hi", and "done" waits for the 0.65 s
        # of sound to end: the events follow the playback, not the synthesis, which renders the
        # whole text in a few milliseconds.
        self.assertGreater(at[2] - at[1], 0.1)
        self.assertGreater(at[3] - at[2], 0.2)
        self.assertGreater(at[3] - at[0], 0.5)
        with open(raw, "rb") as f:
            pcm = f.read()
        samples = memoryview(pcm[: len(pcm) // 2 * 2]).cast("h")
        loud = sum(1 for s in samples if abs(s) > 1000)
        self.assertGreater(loud, 22050 // 10, "the speaker's monitor recorded no speech")


if __name__ == "__main__":
    unittest.main()
