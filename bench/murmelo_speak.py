"""murmelo speak beside espeak-ng's own command line, in one run, through a PulseAudio server of
the run's own (scripts/sound-server): a 200-word text to a WAV file and aloud. Times run from the
end of standard input (murmelo) or the start of the process (espeak-ng, which reads its text from
a file) to "start" and to "done" (murmelo) or the process's exit (espeak-ng).

    python3 bench/murmelo_speak.py [--build build] [--rounds 5] [--words 200] [--file-only]

espeak-ng's command line ends its file with 0.29 s of silence that murmelo's has not; the samples
before it are the same.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SENTENCES = [
    "The quick brown fox jumps over the lazy dog near the quiet river bank.",
    "Every morning the baker opens his small shop before the sun comes up.",
    "A careful reader notices how the story changes when the weather turns cold.",
    "Our train left the station on time and reached the coast by late afternoon.",
    "She wrote three letters to her sister and sent them all on the same day.",
]


def text_of(words):
    out = []
    while len(out) < words:
        for s in SENTENCES:
            out.extend(s.split())
    return " ".join(out[:words]) + "."


def sound_server():
    """Starts a sound server and returns (process, environment)."""
    script = os.path.join(ROOT, "scripts", "sound-server")
    proc = subprocess.Popen(["bash", "-c", f'source "{script}" && sound_server_start && env -0 && read -r _; '
                             "sound_server_stop"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    out = b""
    while not out.endswith(b"\0") or b"ALSA_CONFIG_PATH=" not in out:
        chunk = proc.stdout.read1(65536)
        if not chunk:
            sys.exit("the sound server did not start")
        out += chunk
    return proc, dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)


def murmelo(binary, text, env, out=None):
    """Seconds from the end of standard input to "start" and to "done"."""
    args = [binary, "speak"] + (["--out", out] if out else [])
    p = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    p.stdin.write(text.encode())
    p.stdin.close()
    t0 = time.monotonic()
    start = done = None
    for line in p.stdout:
        e = json.loads(line)
        if e["type"] == "start" and start is None:
            start = time.monotonic() - t0
        if e["type"] == "done":
            done = time.monotonic() - t0
    p.stdout.close()
    if p.wait() != 0 or start is None or done is None:
        sys.exit(f"murmelo {' '.join(args[1:])} failed")
    return start, done


def espeak(text_file, env, out=None):
    args = ["espeak-ng", "-v", "en-us", "-s", "175", "-f", text_file] + (["-w", out] if out else [])
    t0 = time.monotonic()
    subprocess.run(args, env=env, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - t0


def frames(path):
    with wave.open(path, "rb") as w:
        return w.getnframes(), w.getframerate()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--words", type=int, default=200)
    ap.add_argument("--file-only", action="store_true", help="skip the aloud runs (a minute each)")
    a = ap.parse_args()
    binary = os.path.join(a.build, "bin", "murmelo")
    text = text_of(a.words)
    server, env = sound_server()
    try:
        with tempfile.TemporaryDirectory() as d:
            text_file = os.path.join(d, "text.txt")
            with open(text_file, "w") as f:
                f.write(text)
            ours, ref = os.path.join(d, "murmelo.wav"), os.path.join(d, "espeak.wav")
            fs, fd, rf = [], [], []
            for _ in range(a.rounds):  # interleaved, so that both see the same machine
                s, t = murmelo(binary, text, env, ours)
                fs.append(s)
                fd.append(t)
                rf.append(espeak(text_file, env, ref))
            (n, rate), (rn, _) = frames(ours), frames(ref)
            print(f"{a.words} words, {n / rate:.1f} s of speech; murmelo wrote {n} frames, espeak-ng {rn}")
            med = statistics.median
            print(f"to a file: start {med(fs) * 1000:.0f} ms, done {med(fd) * 1000:.0f} ms; "
                  f"espeak-ng -w {med(rf) * 1000:.0f} ms; ratio {med(fd) / med(rf):.2f}")
            if a.file_only:
                return
            al_s, al_d, al_r = [], [], []
            for _ in range(max(1, a.rounds // 2)):
                s, t = murmelo(binary, text, env)
                al_s.append(s)
                al_d.append(t)
                al_r.append(espeak(text_file, env))
            print(f"aloud: start {med(al_s) * 1000:.0f} ms, done {med(al_d):.2f} s; "
                  f"espeak-ng {med(al_r):.2f} s; ratio {med(al_d) / med(al_r):.2f}")
    finally:
        server.stdin.close()
        server.wait(timeout=30)


if __name__ == "__main__":
    main()
