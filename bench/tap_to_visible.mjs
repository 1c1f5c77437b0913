// Tap-to-visible: the time from a touch to the first displayed picture that shows it, in headless
// Chromium, through the page at each preset and through /stream in an <img>. The device is
// devsim's, with live drag (the stand-in fb-idb and idb_companion), so a tap travels the way a
// phone's does: the page posts down and up, the live-drag script presses, devsim draws a blue
// disc where the finger went. Each tap lands on a fresh spot; the picture is sampled there on
// every animation frame. The device's clock runs, as a phone's does, so the screen also changes
// once a second.
//
// Each case runs with both capture backends: the screenshot workers, and lenstrap (at 60 frames
// a second) on devsim's window, shown on an X server of the bench's own. Whatever happens (a
// case failing, the browser going, a signal), the bench ends what it started: vistrel with its
// children (the live-drag script, lenstrap), the window, the X server and the browser.
//
//   node bench/tap_to_visible.mjs [taps per case]      (VISTREL_BUILD picks the build, default build/;
//   BACKENDS=workers,lenstrap picks the backends)
import { execFileSync, spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { BUILD, Device, launchBrowser, newContext, pictureToViewport, sleep, startVistrel, touchscreen,
  waitForPicture } from "../tests/browser/harness.mjs";

const TAPS = Number(process.argv[2] || 30);
const TOOLS = join(BUILD, "bin", "devsim-tools");

// Spots on the picture (normalised), clear of the status bar and of each other's marks.
const SPOTS = [];
for (const y of [0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8])
  for (const x of [0.15, 0.32, 0.5, 0.68, 0.85]) SPOTS.push([x, y]);

// Installs in the page a probe that resolves with performance.now() at the first animation frame
// whose picture (element `id`) is blue at the normalised spot: devsim's press colour (0, 122, 255).
async function installProbe(page, id) {
  await page.evaluate((id) => {
    const cv = document.createElement("canvas");
    cv.width = cv.height = 1;
    const g = cv.getContext("2d", { willReadFrequently: true });
    const img = document.getElementById(id);
    window.__blueAt = (x, y) => {
      if (!img.naturalWidth) return false;
      g.drawImage(img, Math.floor(x * img.naturalWidth), Math.floor(y * img.naturalHeight), 1, 1, 0, 0, 1, 1);
      const [r, , b] = g.getImageData(0, 0, 1, 1).data;
      return b > 170 && r < 90;
    };
    window.__shown = (x, y, timeoutMs) => new Promise((resolve) => {
      const end = performance.now() + timeoutMs;
      const check = (now) => {
        if (window.__blueAt(x, y)) return resolve(now);
        if (now > end) return resolve(null);
        requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    });
    window.__t0 = 0;
    window.addEventListener("touchstart", () => { window.__t0 = performance.now(); }, { capture: true });
  }, id);
}

// One tap through the page's own touch handlers (real touches through the DevTools protocol).
async function tapPage(page, touch, [x, y]) {
  // Chromium reports a natural size of 0 while the next picture's object URL loads.
  let at;
  for (let i = 0; i < 100; i++) {
    at = await page.evaluate(pictureToViewport, [x, y]);
    if (at.every(Number.isFinite)) break;
    await sleep(5);
  }
  const shown = page.evaluate(([x, y]) => window.__shown(x, y, 5000), [x, y]);
  shown.catch(() => {});  // awaited below; a tap that throws first must not leave it unhandled
  await touch.tap(...at);
  const t1 = await shown;
  const t0 = await page.evaluate(() => window.__t0);
  return t1 === null ? null : t1 - t0;
}

// One tap posted the way the page posts it, for the /stream case (no page handlers there).
async function tapStream(page, [x, y]) {
  return page.evaluate(async ([x, y]) => {
    const shown = window.__shown(x, y, 5000);
    const t0 = performance.now();
    const post = (action) => fetch("/input", {
      method: "POST", headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ action, x, y }),
    });
    post("down");
    post("up");
    const t1 = await shown;
    return t1 === null ? null : t1 - t0;
  }, [x, y]);
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

async function runCase(browser, v, name, spots) {
  const ctx = await newContext(browser, { viewport: { width: 390, height: 844 } });
  try {
    return await runCaseIn(ctx, v, name, spots);
  } finally {
    await ctx.close().catch(() => {});
  }
}

async function runCaseIn(ctx, v, name, spots) {
  const page = await ctx.newPage();
  let tap;
  if (name === "/stream") {
    await v.config("?preset=high");
    await page.goto(v.url + "/blank");  // the server's own origin, so the canvas may read the picture
    await page.setContent('<body style="margin:0;background:#000"><img id="s" src="/stream" style="width:100%"></body>');
    await page.waitForFunction(() => document.getElementById("s").naturalWidth > 0, null, { timeout: 30000 });
    await installProbe(page, "s");
    tap = (spot) => tapStream(page, spot);
  } else {
    await page.goto(`${v.url}/?preset=${name}`);
    await waitForPicture(page);
    const width = { high: 0, balanced: 600, saver: 400 }[name];
    await page.waitForFunction(async (w) => (await (await fetch("/config")).json()).w === w, width);
    await installProbe(page, "screen");
    const touch = await touchscreen(page);
    tap = (spot) => tapPage(page, touch, spot);
  }
  await sleep(1500);  // the new preset's frames and the live-drag script in place
  const times = [];
  let missed = 0, skipped = 0;
  for (const spot of spots) {
    if (await page.evaluate(([x, y]) => window.__blueAt(x, y), spot)) { skipped++; continue; }
    const ms = await tap(spot);
    if (ms === null) missed++; else times.push(ms);
    await sleep(150 + Math.random() * 350);  // taps fall at every phase of the capture cycle
  }
  times.sort((a, b) => a - b);
  return { name, n: times.length, missed, skipped, p50: percentile(times, 50), p95: percentile(times, 95), max: times.at(-1) };
}

// Everything started, ended in reverse order once, on any way out.
const started = [];
let ending;
function endAll() {
  ending ??= (async () => {
    for (const end of started.reverse()) await Promise.resolve().then(end).catch(() => {});
  })();
  return ending;
}
for (const sig of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(sig, () => endAll().finally(() => process.exit(130)));
for (const ev of ["uncaughtException", "unhandledRejection"])
  process.on(ev, (e) => { console.error(e); endAll().finally(() => process.exit(1)); });

function child(cmd, args, opts) {
  const p = spawn(cmd, args, opts);
  started.push(() => { if (p.exitCode === null && p.signalCode === null) p.kill("SIGKILL"); });
  return p;
}

function startXvfb() {
  const proc = child("Xvfb", ["-displayfd", "3", "-screen", "0", "2560x2880x24", "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  return new Promise((res, rej) => {
    proc.stdio[3].once("data", (d) => res(`:${String(d).trim()}`));
    proc.once("exit", () => rej(new Error("Xvfb did not start")));
  });
}

// One backend's run: a device of its own, vistrel on it, the four cases. A case that fails is
// reported and the next one runs.
async function runBackend(backend) {
  const dev = new Device();
  started.push(() => dev.remove());
  const source = join(dirname(fileURLToPath(import.meta.url)), "..");
  execFileSync(join(source, "tools", "devsim", "install-fbidb"), [dev.home]);
  dev.env.PATH = `${TOOLS}:${dev.env.PATH}`;
  let args = [];
  if (backend === "lenstrap") {
    dev.env.DISPLAY = await startXvfb();
    const window = child(join(BUILD, "bin", "devsim"), ["window", dev.udid, "--fps", "60"],
      { env: dev.env, stdio: ["ignore", "pipe", "inherit"] });
    await new Promise((res, rej) => { window.stdout.once("data", res); window.once("exit", () => rej(new Error("devsim window ended"))); });
    args = ["-sck", join(BUILD, "bin", "lenstrap"), "-fps", "60"];
  }
  const v = await startVistrel(dev, { args });
  started.push(() => v.stop());
  if (backend === "lenstrap" && !v.log().includes("capture backend: ScreenCaptureKit"))
    throw new Error(`lenstrap not chosen:\n${v.log()}`);
  const rows = [];
  for (const [i, name] of ["high", "balanced", "saver", "/stream"].entries()) {
    // Each case starts 12 spots on from the last one's start, past the marks devsim still draws.
    const spots = Array.from({ length: TAPS }, (_, k) => SPOTS[(i * 12 + k) % SPOTS.length]);
    if (!browser?.isConnected()) {
      browser = await launchBrowser();
      const b = browser;
      started.push(() => b.close());
    }
    try {
      rows.push(await runCase(browser, v, name, spots));
    } catch (e) {
      rows.push({ name, failed: String(e.message).split("\n")[0] });
    }
  }
  await v.stop();
  return rows;
}

let browser;
try {
  const all = [];
  for (const backend of (process.env.BACKENDS || "workers,lenstrap").split(","))
    all.push([backend, await runBackend(backend)]);
  console.log(`tap-to-visible, ${TAPS} taps per case, build ${BUILD}`);
  console.log("backend   case       taps  p50 ms  p95 ms  max ms  missed");
  const ms = (t) => (t === undefined ? "-" : t.toFixed(0)).padStart(6);
  for (const [backend, rows] of all)
    for (const r of rows) {
      const head = `${backend.padEnd(9)} ${r.name.padEnd(10)}`;
      if (r.failed) { console.log(`${head} failed: ${r.failed}`); continue; }
      const note = r.skipped ? ` (${r.skipped} spots already marked)` : "";
      console.log(`${head} ${String(r.n).padStart(4)}  ${ms(r.p50)}  ${ms(r.p95)}  ${ms(r.max)}  ${r.missed}${note}`);
    }
  console.log("missed: not shown within 5 s of the touch");
} finally {
  await endAll();
}
