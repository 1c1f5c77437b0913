// Glass to glass through lenstrap: a window that paints numbered frames at 60 a second
// (build/bin/lenstrap_painter, on an X server of the bench's own) is captured by lenstrap for
// vistrel, and headless Chromium shows it through the page's long poll (/) and through /stream.
// Each time the shown picture's number changes, the browser's clock is set against the
// painter's for that frame (one machine, one clock): p50 and p95 of the delay.
//   VISTREL_BUILD=build node bench/glass_bench.mjs [seconds]
import { spawn } from "node:child_process";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { BUILD, Device, launchBrowser, newContext, sleep, startVistrel } from "../tests/browser/harness.mjs";

const seconds = Number(process.argv[2] || 10);

function startXvfb() {
  const proc = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "2560x2880x24", "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  return new Promise((res, rej) => {
    proc.stdio[3].once("data", (d) => res({ proc, display: `:${String(d).trim()}` }));
    proc.once("exit", () => rej(new Error("Xvfb did not start")));
  });
}

// Runs in the page: decodes the 16 bands of every picture it can show, at each animation frame.
function watch(id) {
  window.__seen = [];
  const cv = document.createElement("canvas");
  const ctx = cv.getContext("2d", { willReadFrequently: true });
  let last = -1;
  const tick = () => {
    const img = document.getElementById(id);
    if (img && img.naturalWidth) {
      if (cv.width !== img.naturalWidth) { cv.width = img.naturalWidth; cv.height = img.naturalHeight; }
      ctx.drawImage(img, 0, 0);
      const band = cv.width / 16;
      const row = ctx.getImageData(0, Math.floor(cv.height / 8), cv.width, 1).data;
      let n = 0;
      for (let b = 0; b < 16; b++) n = n * 2 + (row[Math.floor((b + 0.5) * band) * 4] > 128 ? 1 : 0);
      if (n !== last) { last = n; window.__seen.push([n, Date.now()]); }
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

function percentile(sorted, p) { return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]; }

async function measure(page, painted, what) {
  await page.evaluate(() => { window.__seen = []; });
  await sleep(seconds * 1000);
  const seen = await page.evaluate(() => window.__seen);
  const delays = seen.filter(([n]) => painted.has(n)).map(([n, t]) => t - painted.get(n)).sort((a, b) => a - b);
  if (!delays.length) { console.log(`${what}: no numbered frame shown`); return; }
  console.log(`${what}: ${(delays.length / seconds).toFixed(1)} numbered frames/s shown, ` +
    `p50 ${percentile(delays, 0.5)} ms, p95 ${percentile(delays, 0.95)} ms`);
}

const x = await startXvfb();
const dev = new Device();
dev.env.DISPLAY = x.display;
const painted = new Map();
const painter = spawn(join(BUILD, "bin", "lenstrap_painter"), [], { env: dev.env, stdio: ["ignore", "pipe", "inherit"] });
createInterface({ input: painter.stdout }).on("line", (l) => {
  const [n, ms] = l.split(" ").map(Number);
  painted.set(n, ms);
});
await sleep(500);
const v = await startVistrel(dev, { args: ["-sck", join(BUILD, "bin", "lenstrap"), "-fps", "60"] });
const browser = await launchBrowser();
try {
  if (!v.log().includes("capture backend: ScreenCaptureKit")) throw new Error(`lenstrap not chosen:\n${v.log()}`);
  for (const preset of (process.env.PRESETS || "high,saver").split(",")) {
    await v.config(`?preset=${preset}`);
    const page = await (await newContext(browser)).newPage();
    // The page keeps the chosen preset in local storage; set it before the page reads it.
    await page.addInitScript((p) => localStorage.setItem("vistrel.preset", p), preset);
    await page.goto(`${v.url}/`);
    await page.waitForFunction(() => document.getElementById("screen").naturalWidth > 0, null, { timeout: 30000 });
    await page.evaluate(watch, "screen");
    await measure(page, painted, `${preset}, long poll (/)`);

    // The same origin serves the /stream page, so the canvas may read its pixels.
    await page.route("**/glass", (route) => route.fulfill({ contentType: "text/html",
      body: '<!doctype html><img id="s" src="/stream">' }));
    await page.goto(`${v.url}/glass`);
    await page.waitForFunction(() => document.getElementById("s").naturalWidth > 0, null, { timeout: 30000 });
    await page.evaluate(watch, "s");
    await measure(page, painted, `${preset}, /stream`);
    await page.close();
  }
} finally {
  await browser.close();
  await v.stop();
  painter.kill();
  x.proc.kill();
  dev.remove();
}
