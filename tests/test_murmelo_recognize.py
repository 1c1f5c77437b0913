"""murmelo's recognition engines through the real binary on PocketSphinx: speech made with flite
(its 16 kHz voice) transcribed from files at several rates and from the microphone of a PulseAudio
server of this file's own (scripts/sound-server), with each engine, and the engines' failures.
The recognizer makes mistakes, so transcripts are compared by words with a tolerance."""

import difflib
import os
import random
import re
import resource
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

import harness
from listen_session import ListenSession
from sound_server import SoundServer

MURMELO = os.path.join(harness.BIN, "murmelo")

SENTENCE = "turn on the lights in the kitchen"
ENGINES = ("analyzer", "legacy")

tmp = None
wavs = {}  # name -> path
sound_env = None


def setUpModule():
    global tmp, sound_env
    tmp = unittest.enterModuleContext(
        tempfile.TemporaryDirectory(prefix="murmelo-recognize-", ignore_cleanup_errors=True))
    original = os.path.join(tmp, "speech.wav")
    subprocess.run(["flite", "-voice", "slt", "-t", SENTENCE, "-o", original], check=True)
    wavs["16 kHz"] = original
    for name, args in {"44.1 kHz": ["rate", "44100"],
                       "48 kHz stereo": ["channels", "2", "rate", "48000"]}.items():
        wavs[name] = os.path.join(tmp, name.replace(" ", "-") + ".wav")
        subprocess.run(["sox", original, wavs[name], *args], check=True)
    # Its own server: other test files play speech into their "mic" sinks at the same time.
    sound_env = unittest.enterModuleContext(SoundServer())
    sound_env.pop("MURMELO_SCRIPTED_ENGINE", None)


def words(text):
    return re.findall(r"[a-z']+", text.lower())


def similar(text, sentence=SENTENCE):
    """How much of `sentence` the transcript holds, by words, from 0 to 1."""
    return difflib.SequenceMatcher(None, words(text), words(sentence)).ratio()


class Session(ListenSession):
    """One `murmelo listen` on the given engine ("analyzer" or "legacy")."""

    def __init__(self, engine, *args, env=None):
        super().__init__(*args, env=dict(env or sound_env, MURMELO_ENGINE=engine))


def play_into_mic(path):
    return subprocess.Popen(["paplay", "--device=mic", path], env=sound_env)


class Recognition(unittest.TestCase):
    def interrupted(self, s, word, heard, what):
        """The events and status of session `s` when `word` is sent once the speech played into
        the microphone has made `heard` (of the events so far) true."""
        s.wait_until(lambda ev: ev and ev[0]["type"] == "ready", "ready")
        player = play_into_mic(wavs["16 kHz"])
        try:
            s.wait_until(heard, what)
            s.send(word)
            return s.finish()
        finally:  # also when the wait fails, so that no speech reaches the next session
            player.kill()
            player.wait()

    def assert_transcribed(self, events, rc, sentence=SENTENCE):
        """Partials, then a final holding the sentence's words, then the end."""
        self.assertEqual(rc, 0, events)
        types = [e["type"] for e in events]
        self.assertEqual(types[-2:], ["final", "end"], events)
        self.assertGreater(types.count("partial"), 1, events)
        self.assertEqual(set(types[:-2]) - {"ready"}, {"partial"}, events)
        final = events[-2]["text"]
        self.assertGreaterEqual(similar(final, sentence), 0.7, final)
        # Similarity alone lets a repeated piece through; at most two words more than spoken.
        self.assertLessEqual(len(words(final)), len(words(sentence)) + 2, final)
        # The last words were shown as a partial before they became the final.
        self.assertEqual(events[-3]["text"].strip(), final)
        return final

    def test_files_at_each_rate_with_each_engine(self):
        for engine in ENGINES:
            for name, path in wavs.items():
                with self.subTest(engine=engine, file=name), Session(engine, "--file", path) as s:
                    self.assert_transcribed(*s.finish())

    def test_two_stretches_of_speech_join_with_a_space(self):
        twice = os.path.join(tmp, "twice.wav")
        subprocess.run(["sox", wavs["16 kHz"], twice, "pad", "0", "1.0", "repeat", "1"], check=True)
        for engine in ENGINES:
            with self.subTest(engine=engine), Session(engine, "--file", twice) as s:
                events, rc = s.finish()
                final = self.assert_transcribed(events, rc, SENTENCE + " " + SENTENCE)
                self.assertNotIn("  ", final)

    def test_microphone_sessions_end_by_the_silence_rule(self):
        for engine in ENGINES:
            with self.subTest(engine=engine), Session(engine, "--silence", "1.0") as s:
                s.wait_until(lambda ev: ev and ev[0]["type"] == "ready", "ready")
                play_into_mic(wavs["16 kHz"]).wait(timeout=30)
                events, rc = s.finish()  # standard input stays open: only the silence ends it
                self.assertEqual(events[0], {"type": "ready"})
                self.assert_transcribed(events, rc)

    def test_stop_while_speech_is_volatile_keeps_the_last_words(self):
        for engine in ENGINES:
            with self.subTest(engine=engine), Session(engine) as s:
                events, rc = self.interrupted(
                    s, "stop\n", lambda ev: any(len(words(e.get("text", ""))) >= 3 for e in ev),
                    "a partial of three words")
                self.assertEqual(rc, 0, events)
                self.assertEqual([e["type"] for e in events[-2:]], ["final", "end"], events)
                final = events[-2]["text"]
                self.assertGreaterEqual(len(words(final)), 3, events)
                self.assertEqual(events[-3]["text"].strip(), final)
                self.assertLess(len(words(final)), len(words(SENTENCE)) + 1)

    def test_noise_whose_stretch_ends_with_no_words_is_nothing_heard(self):
        # The decoder shows a guess for the noise but its final for the stretch is empty.
        noise = "/usr/share/sounds/alsa/Noise.wav"
        for engine in ENGINES:
            with self.subTest(engine=engine), Session(engine, "--file", noise) as s:
                events, rc = s.finish()
                self.assertEqual(events[-2:], [{"type": "error", "code": "no-speech",
                                                "message": "Nothing was heard."}, {"type": "end"}])
                self.assertEqual(rc, 0)

    def test_abort_gives_end_alone(self):
        for engine in ENGINES:
            with self.subTest(engine=engine), Session(engine) as s:
                events, rc = self.interrupted(
                    s, "abort\n", lambda ev: any(e["type"] == "partial" for e in ev), "a partial")
                self.assertEqual(rc, 0)
                self.assertEqual(events[-1], {"type": "end"})
                self.assertEqual({e["type"] for e in events[:-1]}, {"ready", "partial"}, events)


def peak_memory_kb(engine, path):
    """The largest resident size of one `murmelo listen --file path`, in kilobytes."""
    proc = subprocess.Popen([MURMELO, "listen", "--file", path], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, env=dict(sound_env, MURMELO_ENGINE=engine))
    out = proc.stdout.read()  # standard input stays open until the end, as a host keeps it
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    proc.stdin.close()
    proc.stdout.close()
    return out, proc.returncode, usage.ru_maxrss


class Memory(unittest.TestCase):
    def test_memory_does_not_grow_with_the_file_or_the_rate_its_header_claims(self):
        short = os.path.join(tmp, "second.wav")
        subprocess.run(["sox", "-n", "-r", "16000", "-c", "1", "-b", "16", short, "trim", "0", "1"],
                       check=True)
        long = os.path.join(tmp, "half-hour.flac")
        subprocess.run(["sox", "-n", "-r", "16000", "-c", "1", "-b", "16", long, "trim", "0", "1800"],
                       check=True)
        # Six seconds of audio whose header claims 2147483647 Hz.
        fast = os.path.join(tmp, "fast.wav")
        subprocess.run(["sox", "-n", "-r", "16000", "-c", "1", "-b", "16", fast, "trim", "0", "6"],
                       check=True)
        with open(fast, "r+b") as f:
            f.seek(24)
            f.write(struct.pack("<II", 2147483647, 2 * 2147483647 % 2**32))
        for engine in ENGINES:
            _, _, base = peak_memory_kb(engine, short)
            for path in (long, fast):
                with self.subTest(engine=engine, file=os.path.basename(path)):
                    out, rc, peak = peak_memory_kb(engine, path)
                    self.assertEqual(rc, 0, out)
                    self.assertIn(b'"no-speech"', out)
                    self.assertLess(peak - base, 16 * 1024, (peak, base))


class Failures(unittest.TestCase):
    def run_file(self, engine, *args, env_extra=None):
        env = dict(sound_env, **(env_extra or {}))
        with Session(engine, "--file", wavs["16 kHz"], *args, env=env) as s:
            return s.finish()

    def test_a_model_folder_without_its_files_fails_after_the_progress_event(self):
        models = os.path.join(tmp, "models")
        os.makedirs(os.path.join(models, "en-us"), exist_ok=True)
        events, rc = self.run_file("analyzer", env_extra={"MURMELO_SPHINX_MODELS": models})
        self.assertEqual(rc, 1)
        self.assertEqual(events[0], {"type": "status", "text": "Getting speech recognition ready\u2026"})
        self.assertEqual(events[1]["code"], "unavailable")
        self.assertTrue(events[1]["message"].startswith(
            "Couldn't get speech recognition ready: "), events)
        self.assertIn("pocketsphinx-en-us", events[1]["message"])
        self.assertEqual(events[2:], [{"type": "end"}])

    def test_a_broken_model_fails_naming_its_folder_with_both_engines(self):
        installed = "/usr/share/pocketsphinx/model/en-us"

        def read(part, size=-1):
            with open(os.path.join(installed, part), "rb") as f:
                return f.read(size)

        def flipped(data, count):
            # The same bytes each run, inverted at places that the model still loads with.
            out, places = bytearray(data), random.Random(41)
            for _ in range(count):
                out[places.randrange(len(out))] ^= 0xFF
            return bytes(out)

        mdef = read("en-us/mdef")
        not_loaded = "Couldn't start speech recognition: the speech model in {} could not be loaded"
        damaged = "Speech recognition stopped: the speech model in {} is damaged"
        # (part replaced, its bytes, the message, whether the microphone's silence shows it too).
        # The library ends the process itself on the first (exit), and crashes on the others:
        # while loading the third; while decoding speech the last two, which load.
        broken = {
            "mdef of garbage": ("en-us/mdef", b"garbage\n", not_loaded, True),
            "mdef cut in half": ("en-us/mdef", mdef[: len(mdef) // 2], not_loaded, True),
            "language model cut short": ("en-us.lm.bin", read("en-us.lm.bin", 100000), not_loaded,
                                         True),
            "sendump cut to 1000 bytes": ("en-us/sendump", read("en-us/sendump", 1000), damaged,
                                          False),
            "language model with 5000 bytes flipped": (
                "en-us.lm.bin", flipped(read("en-us.lm.bin"), 5000), damaged, False),
        }
        for name, (part, data, message, silent_too) in broken.items():
            models = os.path.join(tmp, "broken-" + name.replace(" ", "-"))
            folder = os.path.join(models, "en-us")
            shutil.copytree(installed, folder, symlinks=True)
            os.remove(os.path.join(folder, part))
            with open(os.path.join(folder, part), "wb") as f:
                f.write(data)
            env = dict(sound_env, MURMELO_SPHINX_MODELS=models)
            want = [{"type": "error", "code": "failed", "message": message.format(folder)},
                    {"type": "end"}]
            modes = (["--file", wavs["16 kHz"]], []) if silent_too else (["--file", wavs["16 kHz"]],)
            for engine in ENGINES:
                for args in modes:
                    with self.subTest(name, engine=engine, mode=args[:1] or "microphone"), \
                            Session(engine, *args, env=env) as s:
                        events, rc = s.finish()
                        self.assertEqual((events[-2:], rc), (want, 1), events)
                        before = {"ready"} if silent_too else {"partial"}
                        self.assertEqual({e["type"] for e in events[:-2]} - before, set(), events)
            shutil.rmtree(models)

    def test_a_crash_once_the_model_has_loaded_is_not_a_model_that_would_not_load(self):
        """A crash while the model loads is the model's fault, reported so; once the decoder has
        given words, one is the process's own and ends it by the signal, as it would have without
        a handler (no core file here)."""
        core = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (0, core[1]))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_CORE, core)
        with Session("legacy") as s:
            s.wait_for("ready")  # the legacy engine is ready before its model has loaded
            player = play_into_mic(wavs["16 kHz"])
            try:
                s.wait_for("partial")
                os.kill(s.proc.pid, signal.SIGSEGV)
                events, rc = s.finish()
            finally:
                player.kill()
                player.wait()
        self.assertEqual(rc, -signal.SIGSEGV, events)
        self.assertEqual({e["type"] for e in events}, {"ready", "partial"}, events)

    def test_no_model_for_the_locale(self):
        unavailable = [{"type": "error", "code": "unavailable",
                        "message": "Speech recognition isn't available on this Mac right now."},
                       {"type": "end"}]
        cases = {
            "the analyzer hands an unsupported locale to the legacy engine": ("analyzer", ["--locale", "fr_FR"], None),
            "legacy, unsupported locale": ("legacy", ["--locale", "fr_FR"], None),
            "no model installed": ("legacy", [], {"MURMELO_SPHINX_MODELS": os.path.join(tmp, "none")}),
        }
        for name, (engine, args, env) in cases.items():
            with self.subTest(name):
                self.assertEqual(self.run_file(engine, *args, env_extra=env), (unavailable, 1))


if __name__ == "__main__":
    unittest.main()
