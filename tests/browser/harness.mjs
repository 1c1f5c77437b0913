// Browser-test harness: a devsim device in a temporary HOME, the real vistrel on 127.0.0.1 and a
// free port pointed at devsim's stand-in tools, and Debian's chromium driven by playwright-core.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { createServer, connect } from "node:net";
import { tmpdir } from "node:os";
import { delimiter, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const BUILD = process.env.VISTREL_BUILD || resolve(here, "..", "..", "build");
const BIN = join(BUILD, "bin");
const TOOLS = join(BIN, "devsim-tools");
export const DEFAULT_UDID = "5E1F0C2A-7B3D-4A9E-8C61-2D0F3B7A9E15";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls until fn() returns a truthy value and returns it; fails after timeoutMs.
export async function waitFor(fn, { timeoutMs = 20000, intervalMs = 50, what = "condition" } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(intervalMs);
  }
}

export function freePort() {
  return new Promise((res, rej) => {
    const s = createServer();
    s.on("error", rej);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

function answers(port) {
  return new Promise((res) => {
    const c = connect(port, "127.0.0.1");
    c.on("connect", () => { c.destroy(); res(true); });
    c.on("error", () => res(false));
  });
}

function readJsonl(path) {
  if (!existsSync(path)) return [];
  return readFileSync(path, "utf8").split("\n").filter((l) => l.trim()).map((l) => JSON.parse(l));
}

// A devsim device in a temporary HOME (and TMPDIR); remove() deletes it all.
export class Device {
  constructor(udid = DEFAULT_UDID) {
    this.udid = udid;
    this.root = mkdtempSync(join(tmpdir(), "vistrel-browser-"));
    this.home = join(this.root, "home");
    const tmp = join(this.root, "tmp");
    mkdirSync(this.home);
    mkdirSync(tmp);
    this.env = { ...process.env, HOME: this.home, TMPDIR: tmp };
    delete this.env.XDG_CACHE_HOME;
    delete this.env.DEVELOPER_DIR;
    this.devsim("create", "--udid", udid);
    this.dir = join(this.home, "Library", "Developer", "CoreSimulator", "Devices", udid);
  }

  devsim(...args) {
    return execFileSync(join(BIN, "devsim"), args, { env: this.env, encoding: "utf8" });
  }

  idbCommands() { return readJsonl(join(this.dir, "idb-commands.jsonl")); }
  touches() { return readJsonl(join(this.dir, "touches.jsonl")); }

  remove() { rmSync(this.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }); }
}

// The real vistrel on the device; `idb` replaces the stand-in idb's path. stop() sends SIGTERM,
// on which vistrel ends its children and removes its run folder (in the device's TMPDIR), and
// SIGKILL only when it has not gone within a few seconds; then whatever is left of its process
// group is killed, so no screenshot lands in the device's folders after it is gone.
export async function startVistrel(dev, { idb = join(TOOLS, "idb"), args = [] } = {}) {
  const port = await freePort();
  const argv = ["-udid", dev.udid, "-listen", `127.0.0.1:${port}`,
    "-xcrun", join(TOOLS, "xcrun"), "-idb", idb, ...args];
  const proc = spawn(join(BIN, "vistrel"), argv,
    { env: dev.env, stdio: ["ignore", "ignore", "pipe"], detached: true });
  let log = "";
  proc.stderr.setEncoding("utf8");
  proc.stderr.on("data", (s) => { log += s; });
  const exited = new Promise((r) => proc.on("exit", r));
  const v = {
    url: `http://127.0.0.1:${port}`,
    pid: proc.pid,
    log: () => log,
    async stop(graceMs = 5000) {
      const signal = (target, name) => {
        try {
          process.kill(target, name);
        } catch (e) {
          if (e.code !== "ESRCH") throw e;
        }
      };
      if (proc.exitCode === null && proc.signalCode === null) {
        signal(proc.pid, "SIGTERM");
        let timer;
        await Promise.race([exited, new Promise((r) => { timer = setTimeout(r, graceMs); })]);
        clearTimeout(timer);
      }
      signal(-proc.pid, "SIGKILL");
      await exited;
    },
    async config(query = "") {
      const r = await fetch(`${v.url}/config${query}`);
      return r.json();
    },
  };
  try {
    await waitFor(() => {
      if (proc.exitCode !== null) throw new Error(`vistrel exited ${proc.exitCode}:\n${log}`);
      return log.includes("vistrel streaming") && answers(port);
    }, { timeoutMs: 30000, what: "vistrel to serve" });
  } catch (e) {
    await v.stop();
    throw e;
  }
  return v;
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const d of (process.env.PATH || "").split(delimiter)) {
    const p = join(d, "chromium");
    if (d && existsSync(p)) return p;
  }
  throw new Error("chromium not found on PATH (set CHROMIUM)");
}

// Playwright gives every launch a fresh temporary profile (its own --user-data-dir) and adds
// --no-sandbox itself, which chromium needs when run as root.
export function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

// A touch-enabled context. Its connection reads as a fast wired one unless `connection` says
// otherwise, so that the page's data-saving choice depends on the test, not on the machine.
// Its pages show the JPEG picture (the page's "Video: off") unless `video` is "auto": the video
// tests ask for it.
export async function newContext(browser, { connection = { type: "ethernet", effectiveType: "4g", saveData: false },
  video = "off", ...options } = {}) {
  const ctx = await browser.newContext({ hasTouch: true, viewport: { width: 390, height: 844 }, ...options });
  await ctx.addInitScript((c) => {
    Object.defineProperty(Navigator.prototype, "connection", { configurable: true, get: () => c });
  }, connection);
  if (video === "off") {
    await ctx.addInitScript(() => {
      try {
        if (!localStorage.getItem("vistrel.video")) localStorage.setItem("vistrel.video", "off");
      } catch (e) {}
    });
  }
  return ctx;
}

// Records the JSON bodies the page posts to /input, in order, and lets each post through.
export async function recordInput(page) {
  const posts = [];
  await page.route("**/input", (route) => {
    posts.push(route.request().postDataJSON());
    return route.continue();
  });
  return posts;
}

// Waits until the page shows a frame (the picture has loaded).
// Run in the page: the viewport point of the normalised picture point [x, y], the picture
// being letterboxed in its element's box. Self-contained, so any driver can send it to a page.
export function pictureToViewport([x, y]) {
  const img = document.getElementById("screen");
  const box = img.getBoundingClientRect();
  const ratio = img.naturalWidth / img.naturalHeight;
  let w = box.width, h = box.height;
  if (w / h > ratio) w = h * ratio; else h = w / ratio;
  return [box.left + (box.width - w) / 2 + x * w, box.top + (box.height - h) / 2 + y * h];
}

export function waitForPicture(page) {
  return page.waitForFunction(() => document.getElementById("screen").naturalWidth > 0, null,
    { timeout: 30000 });
}

// Real touches through the DevTools protocol, in CSS pixels of the page.
export async function touchscreen(page) {
  const cdp = await page.context().newCDPSession(page);
  const send = (type, points) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: points });
  return {
    down: (x, y) => send("touchStart", [{ x, y }]),
    move: (x, y) => send("touchMove", [{ x, y }]),
    up: () => send("touchEnd", []),
    async tap(x, y) { await this.down(x, y); await this.up(); },
  };
}

// Makes live drag available to a vistrel started on the device afterwards: the stand-in fb-idb
// interpreter in its HOME and devsim's idb_companion on its PATH.
export function enableLiveDrag(dev) {
  execFileSync(join(here, "..", "..", "tools", "devsim", "install-fbidb"), [dev.home]);
  dev.env.PATH = `${TOOLS}${delimiter}${dev.env.PATH || ""}`;
}

// One device, one vistrel on it and one browser for all the tests of a file (with live drag
// when asked). The fields of the returned object are there once the file's first test starts.
export function sharedSuite({ liveDrag = false } = {}) {
  const suite = {};
  before(async () => {
    suite.dev = new Device();
    if (liveDrag) enableLiveDrag(suite.dev);
    suite.vistrel = await startVistrel(suite.dev);
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await suite.browser?.close();
    await suite.vistrel?.stop();
    suite.dev?.remove();
  });
  return suite;
}
