// Glass to glass through lenstrap: a window that paints numbered frames at 60 a second
// (build/bin/lenstrap_painter, on an X server of the bench's own) is captured by lenstrap for
// vistrel, and headless Chromium shows it through the page's long poll (/) and through /stream
// (read and decoded by a worker, shown on a canvas: nothing of the bench's on the main thread).
// Each time the shown picture's number changes, the browser's clock is set against the
// painter's for that frame (one machine, one clock): p50 and p95 of the delay.
//
// Beside it, where the time goes, stage by stage:
//   - paint → lenstrap's write: lenstrap alone on the same window, its records read as they come;
//   - paint → publication: a plain /stream client on loopback (the part's last byte), less the
//     above is the pipe, vistrel's encode and the hub;
//   - the page's long poll: paint → the reply's last byte (the body read by the page), and that
//     → shown; in the page, Chromium decoding a picture of the preset's size (the floor);
//   - the painter's own frame interval.
// And the page's long poll on a slow link (Chromium's network emulation: 1.6 Mbit/s down,
// 750 kbit/s up, 150 ms round trip): numbered frames shown per second. SLOW=0 leaves it out.
//
// The video route (VIDEO=0 leaves it out): the page showing /video (each picture counted as shown
// at the time Chromium gives for its display, its number read from one row of the video frame),
// on the fast link and on the slow one; /video's bytes per second against /stream's over the same
// seconds (a plain client of each, side by side), and the luma PSNR of /video's pictures, decoded
// by ffmpeg, against the /stream JPEG of the same number; and at "high", vistrel's CPU per coded
// picture with one plain /video viewer against build/bin/h264_encode_bench coding the same JPEGs
// alone.
//
//   VISTREL_BUILD=build node bench/glass_bench.mjs [seconds]   (PRESETS=high,balanced,saver)
// The painter and the probe come from BENCH_BUILD (default build/ of this tree), so that another
// build's vistrel and lenstrap are measured against the same window.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { get } from "node:http";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { BUILD, Device, launchBrowser, newContext, sleep, startVistrel } from "../tests/browser/harness.mjs";

const seconds = Number(process.argv[2] || 10);
const here = dirname(fileURLToPath(import.meta.url));
const TOOLS = join(process.env.BENCH_BUILD || resolve(here, "..", "build"), "bin");
const SLOW = { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 };

// Every child the bench starts, so that it ends them whatever happens.
const children = [];
function start(cmd, args, opts) {
  const p = spawn(cmd, args, opts);
  children.push(p);
  return p;
}
function endAll() {
  for (const p of children) if (p.exitCode === null && p.signalCode === null) p.kill("SIGKILL");
}
// Ends everything the bench started, once, whatever happens: vistrel (its process group, with
// its lenstrap), the browser, every other child, the device's folder.
let v, browser, dev, ended;
function cleanup() {
  ended ??= (async () => {
    await browser?.close().catch(() => {});
    await v?.stop().catch(() => {});
    endAll();
    dev?.remove();
  })();
  return ended;
}
process.on("exit", endAll);
for (const sig of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(sig, () => cleanup().finally(() => process.exit(130)));

function startXvfb() {
  const proc = start("Xvfb", ["-displayfd", "3", "-screen", "0", "2560x2880x24", "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  return new Promise((res, rej) => {
    proc.stdio[3].once("data", (d) => res({ proc, display: `:${String(d).trim()}` }));
    proc.once("exit", () => rej(new Error("Xvfb did not start")));
  });
}

// The painter's number in each JPEG given to it, in order, through build/bin/glass_probe.
function startProbe() {
  const p = start(join(TOOLS, "glass_probe"), [], { stdio: ["pipe", "pipe", "inherit"] });
  const waiting = [];
  createInterface({ input: p.stdout }).on("line", (l) => waiting.shift()?.(Number(l)));
  return {
    number(jpeg) {
      const len = Buffer.alloc(4);
      len.writeUInt32BE(jpeg.length);
      p.stdin.write(Buffer.concat([len, jpeg]));
      return new Promise((r) => waiting.push(r));
    },
    end() { p.stdin.end(); },
  };
}

// Arrival time (Date.now) of each numbered frame, as [n, ms].
async function numbered(probe, arrivals) {
  const out = [];
  for (const [jpeg, t] of arrivals) out.push([await probe.number(jpeg), t]);
  return out;
}

// lenstrap alone on the painter's window, for `ms`: each record and when its last byte was read.
async function lenstrapAlone(env, ms) {
  const p = start(join(BUILD, "bin", "lenstrap"), ["--fps", "60", "--quality", "85"],
    { env, stdio: ["ignore", "pipe", "ignore"] });
  const got = [];
  let buf = Buffer.alloc(0), t0 = 0;
  p.stdout.on("data", (d) => {
    buf = Buffer.concat([buf, d]);
    while (buf.length >= 4 && buf.length >= 4 + buf.readUInt32BE(0)) {
      const n = buf.readUInt32BE(0);
      if (t0 && Date.now() > t0) got.push([buf.subarray(4, 4 + n), Date.now()]);
      buf = buf.subarray(4 + n);
    }
  });
  await sleep(1500);
  t0 = Date.now();
  await sleep(ms);
  p.kill("SIGKILL");
  return got;
}

// A plain /stream client (each part with its length) for `ms`: each JPEG and its last byte's time.
function rawStream(url, ms) {
  return new Promise((resolveAll, reject) => {
    const got = [];
    let buf = Buffer.alloc(0), stopAt = 0;
    const req = get(`${url}/stream?advance=0`, (res) => {
      stopAt = Date.now() + 1000 + ms;
      res.on("data", (d) => {
        buf = Buffer.concat([buf, d]);
        for (;;) {
          const end = buf.indexOf("\r\n\r\n");
          if (end < 0) break;
          const m = /Content-Length: (\d+)/i.exec(buf.subarray(0, end).toString("latin1"));
          if (!m) { reject(new Error("a /stream part without a length")); return; }
          const n = Number(m[1]);
          if (buf.length < end + 4 + n + 2) break;
          if (Date.now() > stopAt - ms) got.push([buf.subarray(end + 4, end + 4 + n), Date.now()]);
          buf = buf.subarray(end + 4 + n + 2);
        }
        if (stopAt && Date.now() > stopAt) { req.destroy(); resolveAll(got); }
      });
    });
    req.on("error", (e) => { if (stopAt && Date.now() > stopAt) resolveAll(got); else reject(e); });
  });
}

// A plain long poll on /frame for `ms`, the next request sent once a reply's body is read: each
// JPEG and its last byte's time.
async function rawPoll(url, ms) {
  const got = [];
  const end = Date.now() + ms;
  let etag = null;
  while (Date.now() < end) {
    const reply = await fetch(`${url}/frame`, { headers: etag ? { "If-None-Match": etag } : {} });
    if (reply.status !== 200) continue;
    etag = reply.headers.get("ETag");
    got.push([Buffer.from(await reply.arrayBuffer()), Date.now()]);
  }
  return got;
}

// Runs in the page before its own script: the time each /frame body has been read, and the
// picture behind each object URL the page makes, so that the number of each one shown can be
// read from a small copy decoded off the main thread (createImageBitmap).
function recordBodies() {
  window.__bodies = [];
  window.__numbers = new Map();
  const plain = window.fetch;
  window.fetch = async function (input, init) {
    const reply = await plain.call(this, input, init);
    if (String(input).startsWith("/frame") && reply.status === 200) {
      const blob = reply.blob.bind(reply);
      reply.blob = async () => { const b = await blob(); window.__bodies.push([b, Date.now()]); return b; };
    }
    return reply;
  };
  const cv = document.createElement("canvas");
  cv.width = 64;
  const ctx = cv.getContext("2d", { willReadFrequently: true });
  window.__numberOf = (blob) => createImageBitmap(blob, { resizeWidth: 64 }).then((b) => {
    cv.height = b.height;
    ctx.drawImage(b, 0, 0);
    b.close();
    const row = ctx.getImageData(0, Math.floor(cv.height / 8), 64, 1).data;
    let n = 0;
    for (let k = 0; k < 16; k++) n = n * 2 + (row[(k * 4 + 2) * 4] > 128 ? 1 : 0);
    return n;
  }, () => -1);
  const create = URL.createObjectURL;
  URL.createObjectURL = function (blob) {
    const u = create.call(URL, blob);
    if (blob instanceof Blob && blob.type.startsWith("image/")) window.__numbers.set(u, blob);
    return u;
  };
}

// Runs in the page: when each of its pictures is shown, at the render time Chromium reports for
// it (Element Timing). The pictures come as object URLs, whose numbers are read from small
// copies decoded off the main thread.
function watch() {
  window.__seen = [];
  const img = document.getElementById("screen");
  let last = -1, order = Promise.resolve();
  const saw = (n, t) => { if (n >= 0 && n !== last) { last = n; window.__seen.push([n, t]); } };
  img.setAttribute("elementtiming", "screen");
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      // On the wall clock, as the painter stamps its frames: the page's time origin is read once,
      // and the wall clock may run at another rate than the monotonic one (here it has gained
      // 5 ms a second on it), so the two are set against each other when the entry comes.
      const t = Math.round(Date.now() - performance.now() + (e.renderTime || e.loadTime));
      const blob = window.__numbers.get(e.url);
      window.__numbers.delete(e.url);
      // In the order painted, whatever order the small copies decode in.
      if (blob) order = order.then(() => window.__numberOf(blob)).then((n) => saw(n, t));
    }
  }).observe({ type: "element" });
}

// Runs in the page: /stream shown with nothing on the main thread but the showing. A multipart
// <img> has no event per part, and reading its pixels means decoding each full-size picture
// again on the main thread (26 ms at "high"), which holds up the parts behind it, so the bench
// would measure itself. Here a worker reads /stream (each part with its length), decodes the
// newest part (createImageBitmap; a part that arrives meanwhile replaces one still waiting),
// reads its number from the decoded picture and hands the picture over; the page puts it on a
// bitmaprenderer canvas, and it counts as shown at the next animation frame.
function watchStream() {
  window.__seen = [];
  const worker = () => {
    const cv = new OffscreenCanvas(64, 1);
    const ctx = cv.getContext("2d", { willReadFrequently: true });
    let waiting = null, decoding = false;
    async function decode() {
      decoding = true;
      while (waiting) {
        const part = waiting;
        waiting = null;
        const b = await createImageBitmap(new Blob([part], { type: "image/jpeg" }));
        ctx.drawImage(b, 0, Math.floor(b.height / 8), b.width, 1, 0, 0, 64, 1);
        const row = ctx.getImageData(0, 0, 64, 1).data;
        let n = 0;
        for (let k = 0; k < 16; k++) n = n * 2 + (row[(k * 4 + 2) * 4] > 128 ? 1 : 0);
        postMessage({ n, b }, [b]);
      }
      decoding = false;
    }
    const crlf2 = (buf) => {
      for (let i = 0; i + 3 < buf.length; i++) {
        if (buf[i] === 13 && buf[i + 1] === 10 && buf[i + 2] === 13 && buf[i + 3] === 10) return i;
      }
      return -1;
    };
    onmessage = ({ data: origin }) => read(origin).catch((e) => setTimeout(() => { throw e; }));
    const read = async (origin) => {
      const reader = (await fetch(`${origin}/stream?advance=0`)).body.getReader();
      let buf = new Uint8Array(0);
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        const joined = new Uint8Array(buf.length + value.length);
        joined.set(buf);
        joined.set(value, buf.length);
        buf = joined;
        for (let end = crlf2(buf); end >= 0; end = crlf2(buf)) {
          const n = Number(/Content-Length: (\d+)/i.exec(new TextDecoder().decode(buf.subarray(0, end)))[1]);
          if (buf.length < end + 4 + n + 2) break;
          waiting = buf.slice(end + 4, end + 4 + n);
          buf = buf.slice(end + 4 + n + 2);
          if (!decoding) decode();
        }
      }
    };
  };
  const w = new Worker(URL.createObjectURL(new Blob([`(${worker})()`], { type: "text/javascript" })));
  const cv = document.createElement("canvas");
  cv.style.cssText = "position:fixed;left:0;top:0;height:100vh";
  document.body.replaceChildren(cv);
  const out = cv.getContext("bitmaprenderer");
  let last = -1;
  w.onmessage = ({ data: { n, b } }) => {
    out.transferFromImageBitmap(b);
    requestAnimationFrame(() => { if (n !== last) { last = n; window.__seen.push([n, Date.now()]); } });
  };
  w.onerror = (e) => { window.__streamError = String(e.message); };
  w.postMessage(location.origin);
}

// Runs in the page: the median time Chromium takes to decode the current frame, off the page's
// loop (createImageBitmap) and as an <img> (decode()), and the frame's size.
async function decodeCost() {
  const blob = await (await fetch("/frame", { cache: "no-store" })).blob();
  const med = (a) => a.sort((x, y) => x - y)[a.length >> 1];
  const bitmap = [], img = [];
  let w = 0, h = 0;
  for (let i = 0; i < 9; i++) {
    let t = performance.now();
    const b = await createImageBitmap(blob);
    bitmap.push(performance.now() - t);
    w = b.width, h = b.height;
    b.close();
    const u = URL.createObjectURL(blob);
    const e = new Image();
    e.src = u;
    t = performance.now();
    await e.decode();
    img.push(performance.now() - t);
    URL.revokeObjectURL(u);
  }
  return { w, h, bytes: blob.size, bitmap: med(bitmap), img: med(img) };
}

// A plain /video client for `ms` after its first second: the whole body (`file`), the bytes
// and each fragment's arrival (Date.now when its mdat was whole) of those `ms`, and how many
// fragments came in all.
function rawVideo(url, ms) {
  return new Promise((resolveAll, reject) => {
    const arrivals = [], body = [], every = [];
    let buf = Buffer.alloc(0), stopAt = 0, started = 0, all = 0, counted = 0;
    const req = get(`${url}/video`, (res) => {
      stopAt = Date.now() + 1000 + ms;
      res.on("data", (d) => {
        buf = Buffer.concat([buf, d]);
        while (buf.length >= 8 && buf.length >= buf.readUInt32BE(0)) {
          const size = buf.readUInt32BE(0), type = buf.toString("latin1", 4, 8);
          const counting = Date.now() > stopAt - ms;
          // The counted bytes start with an init segment or a fragment head, whole.
          if (counting && !started && (type === "ftyp" || type === "moof")) started = Date.now();
          body.push(buf.subarray(0, size));
          if (started) counted += size;
          if (started && type === "mdat") arrivals.push(Date.now());
          if (type === "mdat") all++, every.push(Date.now());
          buf = buf.subarray(size);
        }
        if (Date.now() > stopAt) { req.destroy(); resolveAll({ file: Buffer.concat(body), bytes: counted, arrivals, every, all, seconds: (Date.now() - started) / 1000 }); }
      });
    });
    req.on("error", (e) => { if (stopAt && Date.now() > stopAt) resolveAll({ file: Buffer.concat(body), bytes: counted, arrivals, every, all, seconds: (Date.now() - started) / 1000 }); else reject(e); });
  });
}

// The painter's number in a luma plane (its bands along the row at an eighth of the height).
function numberInLuma(y, w, h) {
  const row = Math.floor(h / 8) * w;
  let n = 0;
  for (let b = 0; b < 16; b++) n = n * 2 + (y[row + Math.floor((b + 0.5) * w / 16)] > 128 ? 1 : 0);
  return n;
}

// The luma planes ffmpeg decodes from a file, one at a time as they come: [{ n, y }]. Gray is
// the Y plane as decoded (both sources are full range).
async function* lumaFrames(path, format, w, h, max) {
  // Every frame once, as it is in the file (no frame rate made constant).
  const ff = spawn("ffmpeg", ["-v", "error", ...(format ? ["-f", format] : []), "-i", path, "-fps_mode", "passthrough", "-frames:v", String(max),
    "-f", "rawvideo", "-pix_fmt", "gray", "-"], { stdio: ["ignore", "pipe", "ignore"] });
  let buf = Buffer.alloc(0);
  try {
    for await (const d of ff.stdout) {
      buf = Buffer.concat([buf, d]);
      while (buf.length >= w * h) {
        const y = buf.subarray(0, w * h);
        buf = buf.subarray(w * h);
        yield { n: numberInLuma(y, w, h), y };
      }
    }
  } finally {
    ff.kill("SIGKILL");
  }
}

// Luma PSNR of /video's pictures against the /stream JPEGs of the same number (the first 40
// of the JPEGs), over the picture's own size (the video's padding left out); and the number of
// every picture of the video, in order.
async function videoPsnr(video, jpegs) {
  const dir = mkdtempSync(join(tmpdir(), "glass-video-"));
  try {
    writeFileSync(join(dir, "v.mp4"), video);
    writeFileSync(join(dir, "s.mjpeg"), Buffer.concat(jpegs));
    const size = (args) => execFileSync("ffprobe", ["-v", "error", ...args, "-show_entries", "stream=width,height", "-of", "csv=p=0"],
      { encoding: "utf8" }).trim().split("\n")[0].split(",").map(Number);
    const [vw, vh] = size([join(dir, "v.mp4")]);
    const [pw, ph] = size(["-f", "mjpeg", join(dir, "s.mjpeg")]);
    const pictures = new Map();
    for await (const f of lumaFrames(join(dir, "s.mjpeg"), "mjpeg", pw, ph, 40)) pictures.set(f.n, Buffer.from(f.y));
    const dbs = [], numbers = [];
    for await (const f of lumaFrames(join(dir, "v.mp4"), null, vw, vh, 100000)) {
      numbers.push(f.n);
      const ref = pictures.get(f.n);
      if (!ref) continue;
      pictures.delete(f.n);
      let sum = 0;
      for (let r = 0; r < ph; r++) for (let c = 0; c < pw; c++) { const d = f.y[r * vw + c] - ref[r * pw + c]; sum += d * d; }
      dbs.push(10 * Math.log10(255 * 255 / Math.max(sum / (pw * ph), 1e-3)));
    }
    return { dbs, numbers };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function cpuSeconds(pid) {
  const f = readFileSync(`/proc/${pid}/stat`, "utf8").split(")").pop().trim().split(" ");
  return (Number(f[11]) + Number(f[12])) / 100;
}

// Runs in the page: each video frame as Chromium presents it, at the display time Chromium
// gives for it (on the wall clock, as the painter stamps its frames), its number read by a
// worker from two rows of the frame (a VideoFrame of the element, handed over without a copy):
// reading the picture on the main thread would convert each full-size frame to RGB there, and
// the bench would measure itself.
function watchVideo() {
  window.__seen = [];
  const v = document.getElementById("video");
  const worker = () => {
    let order = Promise.resolve();
    onmessage = ({ data: { frame, t } }) => {
      order = order.then(async () => {
        const w = frame.visibleRect.width & ~1, h = frame.visibleRect.height;
        const rect = { x: 0, y: Math.floor(h / 8) & ~1, width: w, height: 2 };
        const buf = new Uint8Array(frame.allocationSize({ rect }));
        const [luma] = await frame.copyTo(buf, { rect });
        frame.close();
        let n = 0;
        for (let k = 0; k < 16; k++) n = n * 2 + (buf[luma.offset + Math.floor((k + 0.5) * w / 16)] > 128 ? 1 : 0);
        postMessage({ n, t });
      }).catch((e) => postMessage({ error: String(e) }));
    };
  };
  const w = new Worker(URL.createObjectURL(new Blob([`(${worker})()`], { type: "text/javascript" })));
  let last = -1;
  w.onmessage = ({ data: { n, t, error } }) => {
    if (error) window.__videoError = error;
    else if (n !== last) { last = n; window.__seen.push([n, t]); }
  };
  const onFrame = (now, meta) => {
    const t = Math.round(Date.now() - performance.now() + (meta.expectedDisplayTime || now));
    const frame = new VideoFrame(v);
    w.postMessage({ frame, t }, [frame]);
    v.requestVideoFrameCallback(onFrame);
  };
  v.requestVideoFrameCallback(onFrame);
}

const pct = (sorted, p) => sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : NaN;
const sorted = (a) => [...a].sort((x, y) => x - y);
const fmt = (a) => { const s = sorted(a); return `p50 ${Math.round(pct(s, 0.5))} ms, p95 ${Math.round(pct(s, 0.95))} ms`; };

// Paint → arrival of each numbered frame that was painted.
function delays(arrivals, painted) {
  return arrivals.filter(([n]) => painted.has(n)).map(([n, t]) => t - painted.get(n));
}

async function measure(page, painted, what, ms = seconds * 1000) {
  // Pictures painted before the start may still be reported (their numbers are read in order,
  // off the main thread): only those painted from the start on count.
  const start = await page.evaluate(() => { window.__seen = []; window.__bodies = []; window.__numbers?.clear(); return Date.now(); });
  await sleep(ms);
  const { seen, read } = await page.evaluate(async () => {
    const bodies = window.__bodies, seen = window.__seen;
    window.__bodies = [];
    window.__seen = [];
    const read = [];
    for (const [b, t] of bodies) read.push([await window.__numberOf(b), t]);
    return { seen, read };
  });
  const shown = seen.filter(([n, t]) => painted.has(n) && t >= start);
  if (!shown.length) {
    console.log(`${what}: no numbered frame shown (${seen.length} pictures seen, ${read.length} bodies read)`);
    return;
  }
  let line = `${what}: ${(shown.length / (ms / 1000)).toFixed(2)} numbered frames/s shown, ${fmt(delays(shown, painted))}`;
  if (read.length) {
    // Each shown picture against the time its own body was read.
    const bodyAt = new Map(read.filter(([n]) => n >= 0));
    const toBody = [], toShown = [];
    for (const [n, t] of shown) {
      if (!bodyAt.has(n)) continue;
      toBody.push(bodyAt.get(n) - painted.get(n));
      toShown.push(t - bodyAt.get(n));
    }
    line += `\n    of those shown, paint → body read ${fmt(toBody)}; body read → shown ${fmt(toShown)}` +
      `\n    every body read: ${(read.length / (ms / 1000)).toFixed(1)} frames/s, paint → body read ${fmt(delays(read, painted))}`;
  }
  console.log(line);
}

async function measureVideo(preset) {
  // Bytes and quality: plain /stream and /video clients over the same seconds.
  const [parts, vid] = await Promise.all([rawStream(v.url, seconds * 1000), rawVideo(v.url, seconds * 1000)]);
  const streamBytes = parts.reduce((n, [jpeg]) => n + jpeg.length, 0) / seconds;
  const videoBytes = vid.bytes / vid.seconds;
  const { dbs: measured, numbers } = await videoPsnr(vid.file, parts.map(([jpeg]) => jpeg));
  const dbs = sorted(measured);
  // Each fragment's arrival, against the painting of the picture it holds (decode order is
  // arrival order); the counted seconds only.
  const received = numbers.map((n, i) => [n, vid.every[i]]).filter(([, t]) => t >= vid.arrivals[0]);
  console.log(`${preset}, plain /video client: paint → fragment received ${fmt(delays(received, painted))}`);
  console.log(`${preset}, /video: ${(videoBytes / 1024).toFixed(1)} KB/s against /stream's ${(streamBytes / 1024).toFixed(0)} KB/s ` +
    `(1/${(streamBytes / videoBytes).toFixed(0)}), ${(vid.arrivals.length / vid.seconds).toFixed(1)} pictures/s; ` +
    `luma PSNR against the JPEGs: p50 ${pct(dbs, 0.5).toFixed(1)} dB, worst ${dbs[0]?.toFixed(1)} dB (${dbs.length} pictures)`);

  if (preset === "high") {
    // vistrel's CPU with one plain viewer, against the encoder alone on the same JPEGs.
    const c0 = cpuSeconds(v.pid);
    const alone = await rawVideo(v.url, seconds * 1000);
    const perPicture = (cpuSeconds(v.pid) - c0) * 1000 / Math.max(1, alone.all);
    const dir = mkdtempSync(join(tmpdir(), "glass-h264-"));
    try {
      const records = Buffer.concat(parts.flatMap(([jpeg]) => { const n = Buffer.alloc(4); n.writeUInt32BE(jpeg.length); return [n, jpeg]; }));
      writeFileSync(join(dir, "frames.rec"), records);
      // "high"'s ceiling (tools/vistrel/frames/presets.cpp).
      const out = execFileSync(join(TOOLS, "h264_encode_bench"), [join(dir, "frames.rec"), "4000000", "3"],
        { encoding: "utf8" });
      const ref = Number(/cpu ([\d.]+) ms/.exec(out)[1]);
      console.log(`high, vistrel with one /video viewer: ${perPicture.toFixed(2)} ms CPU per picture ` +
        `(${(alone.arrivals.length / alone.seconds).toFixed(1)}/s); the encoder alone on the same frames ${ref.toFixed(2)} ms: ` +
        `ratio ${(perPicture / ref).toFixed(2)}`);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }

  // Through the page, by video.
  const ctx = await newContext(browser, { video: "auto" });
  const page = await ctx.newPage();
  await page.addInitScript((p) => localStorage.setItem("vistrel.preset", p), preset);
  await page.goto(`${v.url}/`);
  await page.waitForFunction(() => document.getElementById("video").dataset.state === "playing", null, { timeout: 30000 });
  await page.evaluate(watchVideo);
  await measure(page, painted, `${preset}, the page by video`);
  if (process.env.SLOW !== "0") {
    const cdp = await ctx.newCDPSession(page);
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions", SLOW);
    await sleep(2000);
    await measure(page, painted, `${preset}, the page by video at 1.6 Mbit/s, 150 ms`, Math.max(seconds, 10) * 1000);
    const fell = await page.evaluate(() => document.getElementById("video").dataset.fallback ?? null);
    if (fell) console.log(`    (the page fell back to the long poll: ${fell})`);
    await cdp.detach();
  }
  await ctx.close();
}

const x = await startXvfb();
dev = new Device();
dev.env.DISPLAY = x.display;
const painted = new Map();
const painter = start(join(TOOLS, "lenstrap_painter"), [], { env: dev.env, stdio: ["ignore", "pipe", "inherit"] });
createInterface({ input: painter.stdout }).on("line", (l) => {
  const [n, ms] = l.split(" ").map(Number);
  painted.set(n, ms);
});
await sleep(500);
const probe = startProbe();
try {
  const alone = await numbered(probe, await lenstrapAlone(dev.env, seconds * 1000));
  const times = sorted([...painted.values()]);
  const gaps = sorted(times.slice(1).map((t, i) => t - times[i]).slice(-seconds * 60));
  console.log(`painter: frame interval p50 ${pct(gaps, 0.5)} ms, p95 ${pct(gaps, 0.95)} ms`);
  console.log(`lenstrap alone: ${(alone.length / seconds).toFixed(1)} records/s, paint → written ${fmt(delays(alone, painted))}`);

  v = await startVistrel(dev, { args: ["-sck", join(BUILD, "bin", "lenstrap"), "-fps", "60"] });
  browser = await launchBrowser();
  if (!v.log().includes("capture backend: ScreenCaptureKit")) throw new Error(`lenstrap not chosen:\n${v.log()}`);
  // The island is searched for in the first 240 frames, each decoded in full: measure after.
  await sleep(5000);
  for (const preset of (process.env.PRESETS || "high,balanced,saver").split(",")) {
    await v.config(`?preset=${preset}`);
    const raw = await numbered(probe, await rawStream(v.url, seconds * 1000));
    console.log(`${preset}, plain /stream client: ${(raw.length / seconds).toFixed(1)} frames/s, paint → published ${fmt(delays(raw, painted))}`);

    const polled = await numbered(probe, await rawPoll(v.url, seconds * 1000));
    console.log(`${preset}, plain long poll: ${(polled.length / seconds).toFixed(1)} frames/s, paint → body read ${fmt(delays(polled, painted))}`);

    const ctx = await newContext(browser);
    const page = await ctx.newPage();
    // The page keeps the chosen preset in local storage; set it before the page reads it.
    await page.addInitScript((p) => localStorage.setItem("vistrel.preset", p), preset);
    await page.addInitScript(recordBodies);
    await page.goto(`${v.url}/`);
    await page.waitForFunction(() => document.getElementById("screen").naturalWidth > 0, null, { timeout: 30000 });
    const cost = await page.evaluate(decodeCost);
    console.log(`${preset}, Chromium decoding ${cost.w}×${cost.h} (${(cost.bytes / 1024).toFixed(0)} KB) in the page: ` +
      `createImageBitmap ${cost.bitmap.toFixed(1)} ms, <img> decode() ${cost.img.toFixed(1)} ms`);
    await page.evaluate(watch);
    await measure(page, painted, `${preset}, long poll (/)`);

    if (process.env.SLOW !== "0") {
      const cdp = await ctx.newCDPSession(page);
      await cdp.send("Network.enable");
      await cdp.send("Network.emulateNetworkConditions", SLOW);
      await sleep(2000);
      await measure(page, painted, `${preset}, long poll (/) at 1.6 Mbit/s, 150 ms`, Math.max(seconds, 10) * 1000);
      await cdp.send("Network.emulateNetworkConditions", { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
      await cdp.detach();
    }

    // The same origin serves the /stream page, so the worker reads /stream with the page's access.
    await page.route("**/glass", (route) => route.fulfill({ contentType: "text/html", body: "<!doctype html><body></body>" }));
    await page.goto(`${v.url}/glass`);
    await page.evaluate(watchStream);
    await page.waitForFunction(() => window.__seen.length > 0 || window.__streamError, null, { timeout: 30000 });
    const failed = await page.evaluate(() => window.__streamError);
    if (failed) throw new Error(`the /stream worker: ${failed}`);
    await measure(page, painted, `${preset}, /stream`);
    await ctx.close();

    if (process.env.VIDEO !== "0") await measureVideo(preset);
  }
} finally {
  probe.end();
  await cleanup();
}
