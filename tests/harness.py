"""Process-test harness: a devsim device in a temporary HOME, and the real vistrel binary on
127.0.0.1 and a free port, pointed at devsim's stand-in tools."""

import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

SOURCE = os.environ.get("VISTREL_SOURCE") or os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("VISTREL_BUILD") or os.path.join(SOURCE, "build")
BIN = os.path.join(BUILD, "bin")
TOOLS = os.path.join(BIN, "devsim-tools")
DEVSIM = os.path.join(BIN, "devsim")
VISTREL = os.path.join(BIN, "vistrel")
DEFAULT_UDID = "5E1F0C2A-7B3D-4A9E-8C61-2D0F3B7A9E15"


def project_version():
    """The version CMake was given (project(... VERSION)), read from the build's cache rather than
    from the header the programs are built with."""
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:STATIC="):
                return line.split("=", 1)[1].strip()
    raise AssertionError("the build's CMakeCache.txt holds no CMAKE_PROJECT_VERSION")


def wait_for(predicate, timeout=10.0, interval=0.05, what="condition"):
    """Polls until predicate() is truthy and returns its value; fails after timeout seconds."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def proc_stat(pid):
    """The fields of /proc/PID/stat that follow the command name: the state at 0, the parent pid
    at 1, user and system time at 11 and 12. The name is cut off at its last ")", as it may hold
    any byte."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()


def proc_status(pid):
    """/proc/PID/status as {field: its words} ("VmRSS": ["1234", "kB"])."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.split()
    return fields


def open_fds(pid):
    """How many descriptors the process holds open."""
    return len(os.listdir(f"/proc/{pid}/fd"))


def processes():
    """{pid: (parent pid, state, command line)} for every process there is, read from /proc."""
    out = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = proc_stat(entry)
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue
        out[int(entry)] = (int(fields[1]), fields[0], cmdline)
    return out


def cpu_seconds(pid):
    """User plus system CPU time the process has used so far, from /proc."""
    fields = proc_stat(pid)
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def read_jsonl(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


class Device:
    """A devsim device in a temporary HOME (and TMPDIR), removed on exit."""

    def __init__(self, udid=None, name=None):
        self.udid = udid or DEFAULT_UDID
        self.name = name
        self._boot = None

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="vistrel-test-")
        self.home = os.path.join(self.root, "home")
        self.tmp = os.path.join(self.root, "tmp")
        os.makedirs(self.home)
        os.makedirs(self.tmp)
        self.env = dict(os.environ, HOME=self.home, TMPDIR=self.tmp)
        self.env.pop("XDG_CACHE_HOME", None)
        self.env.pop("DEVELOPER_DIR", None)
        args = [DEVSIM, "create", "--udid", self.udid]
        if self.name:
            args += ["--name", self.name]
        self.devsim(*args[1:])
        self.dir = os.path.join(self.home, "Library", "Developer", "CoreSimulator", "Devices", self.udid)
        return self

    def __exit__(self, *exc):
        if self._boot:
            self._boot.kill()
            self._boot.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def devsim(self, *args):
        return subprocess.run([DEVSIM, *args], env=self.env, check=True, capture_output=True, text=True).stdout

    def boot(self):
        """Starts `devsim boot`, which owns the device's orientation port while it runs."""
        self._boot = subprocess.Popen([DEVSIM, "boot", self.udid], env=self.env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port = os.path.join(self.dir, "PurpleWorkspacePort")
        wait_for(lambda: os.path.exists(port), what="devsim boot to bind its port")
        return self

    def boot_still(self):
        """Boots the device with its clock frozen at 09:41:00, so that its screen changes only
        when a test sets the time."""
        self.boot()
        self.set(clock="frozen", time="09:41:00")
        return self

    def set(self, **values):
        self.devsim("set", self.udid, *[f"{k}={v}" for k, v in values.items()])

    def state(self):
        with open(os.path.join(self.dir, "state.json"), encoding="utf-8") as f:
            return json.load(f)

    def idb_commands(self):
        return read_jsonl(os.path.join(self.dir, "idb-commands.jsonl"))

    def touches(self):
        return read_jsonl(os.path.join(self.dir, "touches.jsonl"))


class Vistrel:
    """The real vistrel on 127.0.0.1 and a free port, with its run folder in the device's TMPDIR;
    stopped on exit (see stop)."""

    def __init__(self, dev, extra_args=(), env=None, udid=None, idb=None, xcrun=None, wait=True,
                 stdout=subprocess.DEVNULL):
        self.dev = dev
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        self.args = [VISTREL, "-udid", udid or dev.udid, "-listen", f"127.0.0.1:{self.port}",
                     "-xcrun", xcrun or os.path.join(TOOLS, "xcrun"),
                     "-idb", idb or os.path.join(TOOLS, "idb"), *extra_args]
        # A caller's own environment keeps the device's TMPDIR unless it names one of its own.
        self.env = dict(env or dev.env)
        self.env.setdefault("TMPDIR", dev.tmp)
        self.wait = wait
        self.stdout = stdout
        self._log = []
        self._lock = threading.Lock()

    def __enter__(self):
        # Its own process group, so that the exit can take down the screenshot children with it.
        self.proc = subprocess.Popen(self.args, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self.stdout, stderr=subprocess.PIPE,
                                     start_new_session=True)
        self._reader = threading.Thread(target=self._read_log, daemon=True)
        self._reader.start()
        if self.wait:
            self.wait_log("vistrel streaming", timeout=30)
            wait_for(self._answers, timeout=30, what="vistrel to accept connections")
        return self

    def __exit__(self, *exc):
        self.stop()
        self._reader.join(timeout=5)
        self.proc.stderr.close()

    def stop(self, grace=5.0):
        """SIGTERM, on which vistrel ends its children and removes its run folder; SIGKILL only
        when it has not gone within `grace` seconds. Then whatever is left of its process group
        (a child it failed to end) is killed, so that nothing of the test outlives it."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()

    @property
    def pid(self):
        return self.proc.pid

    def _read_log(self):
        for raw in self.proc.stderr:
            with self._lock:
                self._log.append(raw.decode("utf-8", "replace"))

    def _answers(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def log(self):
        with self._lock:
            return "".join(self._log)

    def wait_log(self, text, timeout=10):
        return wait_for(lambda: text in self.log(), timeout=timeout, what=f"log line {text!r}")

    def request(self, method, path, headers=None, body=None, timeout=30):
        """One request on a new connection: (status, headers as a dict with lower-case names, body)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            r = conn.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            conn.close()

    def get(self, path, headers=None, timeout=30):
        return self.request("GET", path, headers=headers, timeout=timeout)

    def post_json(self, path, value, headers=None):
        body = value if isinstance(value, (bytes, str)) else json.dumps(value)
        return self.request("POST", path, headers={"Content-Type": "application/json", **(headers or {})}, body=body)

    def wait_frame(self, timeout=30, headers=None):
        """Waits for the first frame: (etag, body)."""
        def frame():
            status, headers_, body = self.get("/frame", headers=headers)
            return (headers_["etag"], body) if status == 200 else None
        return wait_for(frame, timeout=timeout, interval=0.1, what="the first frame")
