"""A clean Debian root for the package test: a minimal system of this machine's release, made with
debootstrap from the archive apt uses here, kept in the build folder once made (each test takes a
fresh copy), and commands run inside it through bubblewrap, which shares this machine's network
and leaves no mount behind. Needs root."""

import glob
import hashlib
import os
import re
import shutil
import subprocess

# What a command in the root sees of the environment; the caller adds its own.
ROOT_ENV = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "HOME": "/root", "LANG": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive"}


def missing_tools():
    """Why a root cannot be made here, or None."""
    if os.geteuid() != 0:
        return "needs root, to make a Debian root and to run commands in it"
    for tool in ("debootstrap", "bwrap", "dpkg-deb", "cpack"):
        if not shutil.which(tool):
            return f"needs {tool} (scripts/setup installs it)"
    if not release():
        return "needs a Debian-based system: /etc/os-release names no release"
    if not apt_sources(release()):
        return f"/etc/apt names no source of the {release()} release"
    return None


def release():
    """This machine's release code name ("bookworm"), or ""."""
    try:
        with open("/etc/os-release", encoding="utf-8") as f:
            m = re.search(r'^VERSION_CODENAME="?([^"\n]*)"?$', f.read(), re.M)
    except OSError:
        return ""
    return m.group(1) if m else ""


def _one_line_entries(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = re.sub(r"\[[^]]*\]", " ", line.split("#", 1)[0]).split()
            if len(words) >= 3 and words[0] == "deb":
                yield words[1], words[2], words[3:]


def _deb822_entries(path):
    with open(path, encoding="utf-8") as f:
        stanzas = re.split(r"\n\s*\n", f.read())
    for stanza in stanzas:
        fields = {}
        for line in stanza.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0].isspace() and fields:
                fields[key] += " " + line.strip()
                continue
            key, _, value = line.partition(":")
            key = key.strip().lower()
            fields[key] = value.strip()
        if "deb" not in fields.get("types", "").split() or fields.get("enabled") == "no":
            continue
        for uri in fields.get("uris", "").split():
            for suite in fields.get("suites", "").split():
                yield uri, suite, fields.get("components", "").split()


def apt_sources(codename):
    """[(uri, suite, components)]: the entries apt reads here for this release and its updates
    and security suites; other archives (a vendor's own) are left out, as their keys are not in
    a clean root."""
    entries = []
    for path in ["/etc/apt/sources.list", *sorted(glob.glob("/etc/apt/sources.list.d/*.list"))]:
        if os.path.isfile(path):
            entries += _one_line_entries(path)
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        entries += _deb822_entries(path)
    return [(u, s, c) for u, s, c in entries
            if (s == codename or s.startswith(codename + "-"))
            and u.startswith(("http:", "https:"))]


def _apt_proxy():
    out = subprocess.run(["apt-config", "shell", "P", "Acquire::http::Proxy"], capture_output=True,
                         text=True).stdout
    m = re.match(r"P='(.*)'", out)
    return m.group(1) if m else ""


def run_in(root, args, env=None, binds=(), **kwargs):
    """Runs args in the root as its root user, with /proc, /dev and this machine's name servers;
    binds are (outside path, path inside) pairs, read-only. Returns the CompletedProcess, or the
    Popen with popen=True."""
    command = ["bwrap", "--bind", root, "/", "--proc", "/proc", "--dev", "/dev",
               "--ro-bind", "/etc/resolv.conf", "/etc/resolv.conf"]
    for outside, inside in binds:
        command += ["--ro-bind", outside, inside]
    popen = kwargs.pop("popen", False)
    environment = dict(ROOT_ENV, **(env or {}))
    if popen:
        return subprocess.Popen(command + list(args), env=environment, **kwargs)
    return subprocess.run(command + list(args), env=environment, **kwargs)


def base_root(cache):
    """The minimal root of this release in cache, made once: debootstrap's minbase variant, apt's
    sources and proxy as this machine has them, and the package lists fetched."""
    codename = release()
    sources = apt_sources(codename)
    proxy = _apt_proxy()
    key = hashlib.sha256(repr((codename, sources, proxy)).encode()).hexdigest()[:12]
    base = os.path.join(cache, f"{codename}-{key}")
    ready = base + ".ready"
    if os.path.exists(ready):
        return base
    shutil.rmtree(base, ignore_errors=True)
    debs = os.path.join(cache, "debs")
    os.makedirs(debs, exist_ok=True)
    mirror = next(u for u, s, _ in sources if s == codename)
    env = dict(os.environ, **({"http_proxy": proxy} if proxy else {}))
    made = subprocess.run(["debootstrap", "--variant=minbase", f"--cache-dir={debs}", codename,
                           base, mirror], env=env, capture_output=True, text=True)
    if made.returncode != 0:
        raise RuntimeError(f"debootstrap {codename} from {mirror} failed:\n{made.stdout[-3000:]}"
                           f"{made.stderr[-3000:]}")
    with open(os.path.join(base, "etc", "apt", "sources.list"), "w", encoding="utf-8") as f:
        f.writelines(f"deb {u} {s} {' '.join(c)}\n" for u, s, c in sources)
    if proxy:
        with open(os.path.join(base, "etc", "apt", "apt.conf.d", "01proxy"), "w") as f:
            f.write(f'Acquire::http::Proxy "{proxy}";\n')
    updated = run_in(base, ["apt-get", "update", "-qq"], capture_output=True, text=True)
    if updated.returncode != 0 or "E:" in updated.stderr:
        raise RuntimeError(f"apt-get update in the root failed:\n{updated.stderr}")
    open(ready, "w").close()
    return base


def fresh_root(cache, where):
    """A copy of the base root at where, as a clean system that nothing has touched."""
    subprocess.run(["cp", "-a", "--reflink=auto", base_root(cache), where], check=True)
    return where
