#!/usr/bin/env python3
"""murmelo's recognition speed, beside PocketSphinx's own decoder in the same run.

  python3 bench/recognize_bench.py [--build build] [--rounds 3]

Files: `murmelo listen --file` with each engine, and pocketsphinx_continuous decoding the same
file with the same model: wall time and CPU (user + system of the child), medians of interleaved
rounds (each round starting with another program), their ratios to the reference's, and how much
of the reference's transcript each final holds (by words). Two files: 60 s of flite speech
(16 kHz), and real human speech, the five LibriVox clips of Debian's pocketsphinx-testdata joined
(24.7 s, 71 words).
Microphone: through a sound server of the run's own (scripts/sound-server), a sentence played into
its "mic" sink; the time from the end of the playback to "final" (beside `--silence`) and the
CPU murmelo used per second of the session."""

import argparse
import difflib
import glob
import json
import os
import resource
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODEL = "/usr/share/pocketsphinx/model/en-us"
TEXT = ("Turn on the lights in the kitchen. The weather today is cold and windy, with rain in the "
        "afternoon. Please remind me to call my sister at six o'clock this evening. How many "
        "minutes does it take to boil an egg? Open the window in the bedroom and close the door. "
        "Play some quiet music while I read the news. What time is the next train to the city? "
        "Add milk, bread and apples to the shopping list. ")


def timed(argv, env=None, stdin=None):
    """Runs argv to its end; (wall seconds, CPU seconds, stdout)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    p = subprocess.Popen(argv, env=env, stdin=stdin or subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out, _ = p.communicate()
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, out.decode()


def speech(folder, seconds):
    raw = os.path.join(folder, "raw.wav")
    subprocess.run(["flite", "-voice", "slt", "-t", TEXT * 4, "-o", raw], check=True)
    path = os.path.join(folder, f"speech-{seconds}s.wav")
    subprocess.run(["sox", raw, path, "trim", "0", str(seconds)], check=True)
    return path


LIBRIVOX = "/usr/share/pocketsphinx/test/data/librivox"


def librivox(folder):
    """The testdata's LibriVox clips joined into one file, or None when they are not installed."""
    clips = sorted(glob.glob(os.path.join(LIBRIVOX, "*.wav")))
    if not clips:
        return None
    path = os.path.join(folder, "librivox-joined.wav")
    subprocess.run(["sox", *clips, path], check=True)
    return path


def words(text):
    return [w for w in text.lower().split() if w.isalpha() or "'" in w]


def transcript(name, out):
    """The transcript in one program's output."""
    if name == "pocketsphinx_continuous":
        return " ".join(line for line in out.splitlines() if line.strip())
    finals = [json.loads(line) for line in out.splitlines()]
    return " ".join(e["text"] for e in finals if e["type"] == "final")


def file_bench(murmelo, path, rounds):
    runs = {"analyzer": [], "legacy": [], "pocketsphinx_continuous": []}
    texts = {}
    ref = ["pocketsphinx_continuous", "-infile", path, "-hmm", f"{MODEL}/en-us",
           "-lm", f"{MODEL}/en-us.lm.bin", "-dict", f"{MODEL}/cmudict-en-us.dict",
           "-logfn", "/dev/null"]
    names = list(runs)
    for i in range(rounds):
        # Each round starts with another program, so that no one always runs first (cold caches,
        # a clock that has not yet ramped up).
        for name in names[i % 3:] + names[:i % 3]:
            if name == "pocketsphinx_continuous":
                wall, cpu, out = timed(ref)
            else:
                env = dict(os.environ, MURMELO_ENGINE=name)
                # Standard input stays open (a pipe nobody writes) so that only the file ends it.
                r, w = os.pipe()
                wall, cpu, out = timed([murmelo, "listen", "--file", path], env=env, stdin=r)
                os.close(r)
                os.close(w)
            runs[name].append((wall, cpu))
            texts[name] = transcript(name, out)
    ref_wall = statistics.median(w for w, _ in runs["pocketsphinx_continuous"])
    ref_cpu = statistics.median(c for _, c in runs["pocketsphinx_continuous"])
    ref_words = words(texts["pocketsphinx_continuous"])
    print(f"file {path}, {rounds} rounds, medians; the reference's transcript has "
          f"{len(ref_words)} words")
    print(f"{'':26} {'wall s':>8} {'CPU s':>8} {'wall ratio':>11} {'CPU ratio':>10} "
          f"{'like ref':>9}")
    for name, rs in runs.items():
        wall = statistics.median(w for w, _ in rs)
        cpu = statistics.median(c for _, c in rs)
        like = difflib.SequenceMatcher(None, words(texts[name]), ref_words).ratio()
        print(f"{name:26} {wall:8.2f} {cpu:8.2f} {wall / ref_wall:11.2f} {cpu / ref_cpu:10.2f} "
              f"{like:9.2f}")


def mic_bench(murmelo, folder, rounds, silence):
    sentence = os.path.join(folder, "sentence.wav")
    subprocess.run(["flite", "-voice", "slt", "-t", "turn on the lights in the kitchen",
                    "-o", sentence], check=True)
    server = subprocess.Popen(
        ["bash", "-c", f'source "{ROOT}/scripts/sound-server" && sound_server_start && env -0 && '
                       "read -r _; sound_server_stop"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    out = b""
    while not out.endswith(b"\0") or b"ALSA_CONFIG_PATH=" not in out:
        chunk = server.stdout.read1(65536)
        if not chunk:
            raise SystemExit("the sound server did not start")
        out += chunk
    env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
    try:
        for engine in ("analyzer", "legacy"):
            delays, loads = [], []
            for _ in range(rounds):
                e = dict(env, MURMELO_ENGINE=engine)
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                start = time.monotonic()
                p = subprocess.Popen([murmelo, "listen", "--silence", str(silence)], env=e,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
                assert json.loads(p.stdout.readline())["type"] == "ready"
                subprocess.run(["paplay", "--device=mic", sentence], env=env, check=True)
                played = time.monotonic()
                final = None
                for line in p.stdout:
                    if json.loads(line)["type"] == "final":
                        final = time.monotonic()
                p.stdin.close()
                p.wait()
                wall = time.monotonic() - start
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
                if final:
                    delays.append(final - played)
                loads.append(cpu / wall)
            print(f"microphone, {engine}: end of playback to final, median "
                  f"{statistics.median(delays):.2f} s (silence {silence} s, {len(delays)}/{rounds} "
                  f"finals); CPU {statistics.median(loads):.2f} of a core")
    finally:
        server.stdin.close()
        server.wait(timeout=30)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--silence", type=float, default=1.4)
    args = ap.parse_args()
    murmelo = os.path.join(args.build, "bin", "murmelo")
    with tempfile.TemporaryDirectory(prefix="recognize-bench-") as folder:
        file_bench(murmelo, speech(folder, 60), args.rounds)
        human = librivox(folder)
        if human:
            file_bench(murmelo, human, args.rounds)
        else:
            print(f"no human speech: {LIBRIVOX} is missing (install pocketsphinx-testdata)")
        mic_bench(murmelo, folder, args.rounds, args.silence)


if __name__ == "__main__":
    main()
