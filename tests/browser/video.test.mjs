// The picture as video: the page plays /video through Media Source Extensions in Chromium, taps
// on it land where they land on the JPEG picture, it falls back to the long poll when the codec
// is refused or the stream is broken, "Video: off" is remembered, and Record saves an .mp4 that
// ffprobe and ffmpeg read.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { newContext, recordInput, sharedSuite, sleep, touchscreen, waitFor, waitForPicture } from "./harness.mjs";

const suite = sharedSuite();

async function openPage(options = {}) {
  const ctx = await newContext(suite.browser, { video: "auto", ...options });
  const page = await ctx.newPage();
  return { ctx, page };
}

const state = (page) => page.evaluate(() => {
  const v = document.getElementById("video");
  return { state: v.dataset.state, fallback: v.dataset.fallback ?? null, frames: v.getVideoPlaybackQuality().totalVideoFrames };
});

function waitPlaying(page) {
  return page.waitForFunction(() => document.getElementById("video").dataset.state === "playing", null, { timeout: 30000 });
}

// Run in the page: the viewport point of the picture point [x, y] on what is shown, the video
// (its coded size letterboxed, the picture, `pw` × `ph`, its top left part) or the JPEG picture.
function shownToViewport([x, y, pw, ph]) {
  const v = document.getElementById("video");
  const img = document.getElementById("screen");
  const onVideo = v.dataset.state === "playing";
  const box = (onVideo ? v : img).getBoundingClientRect();
  const cw = onVideo ? v.videoWidth : img.naturalWidth, ch = onVideo ? v.videoHeight : img.naturalHeight;
  if (!onVideo) pw = cw, ph = ch;
  let w = box.width, h = box.height;
  if (w / h > cw / ch) w = h * cw / ch; else h = w * ch / cw;
  return [box.left + (box.width - w) / 2 + x * w * pw / cw, box.top + (box.height - h) / 2 + y * h * ph / ch];
}

test("the page plays /video: the long poll rests while new pictures come", async () => {
  const { ctx, page } = await openPage();
  let polls = 0;
  page.on("request", (r) => { if (new URL(r.url()).pathname === "/frame") polls++; });
  await page.goto(suite.vistrel.url + "/");
  await waitPlaying(page);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("video")).visibility), "visible");
  await sleep(500);
  const before = await state(page);
  const asked = polls;
  // devsim's clock changes the screen every second.
  await waitFor(async () => (await state(page)).frames >= before.frames + 2, { timeoutMs: 15000, what: "two more pictures" });
  assert.ok(polls <= asked + 1, `no long poll while the video plays (${polls - asked} more)`);
  assert.equal((await state(page)).state, "playing");
  await ctx.close();
});

// Taps each picture point on the page showing the JPEG picture ("off") and the video ("auto"):
// the points posted to /input for each, in order.
async function tapBoth(points) {
  const landed = {};
  for (const video of ["off", "auto"]) {
    const { ctx, page } = await openPage({ video });
    const posts = await recordInput(page);
    const touch = await touchscreen(page);
    await page.goto(suite.vistrel.url + "/");
    await waitForPicture(page);
    await page.waitForFunction(() => document.getElementById("screen").naturalWidth === 400, null, { timeout: 30000 });
    if (video === "auto") await waitPlaying(page);
    for (const p of points) {
      // Chromium reports a natural size of 0 while the picture's next object URL loads (each
      // tap changes devsim's screen): that moment is waited out.
      const [x, y] = await waitFor(async () => {
        const at = await page.evaluate(shownToViewport, [...p, 400, 867]);
        return at.every(Number.isFinite) && at;
      }, { what: "the picture's size" });
      await touch.tap(x, y);
    }
    await waitFor(() => posts.filter((b) => b.action === "up").length === points.length, { what: `the taps on ${video}` });
    landed[video] = posts.filter((b) => b.action === "down").map((b) => [b.x, b.y]);
    await ctx.close();
  }
  return landed;
}

test("a tap on the video lands where it lands on the JPEG picture", async () => {
  // "saver" is 400 × 867: the video's bottom row is padding.
  const points = [[0.5, 0.5], [0.02, 0.03], [0.98, 0.985]];
  await suite.vistrel.config("?preset=saver");
  let landed;
  try {
    landed = await tapBoth(points);
  } finally {
    await suite.vistrel.config("?preset=high");
  }
  for (let i = 0; i < points.length; i++) {
    // Within a pixel of the picture: the touch itself lands on whole CSS pixels.
    const [vx, vy] = landed.auto[i], [jx, jy] = landed.off[i];
    assert.ok(Math.abs(vx - jx) < 1.5 / 400 && Math.abs(vy - jy) < 1.5 / 867, `${points[i]}: ${landed.auto[i]} on video, ${landed.off[i]} on JPEG`);
    assert.ok(Math.abs(vx - points[i][0]) < 2 / 400 && Math.abs(vy - points[i][1]) < 2 / 867, `${points[i]}: ${landed.auto[i]}`);
  }
});

test("the page falls back to the long poll when the codec is refused or the stream is broken", async () => {
  const cases = {
    "codec refused": (ctx) => ctx.addInitScript(() => {
      for (const S of [window.MediaSource, window.ManagedMediaSource]) if (S) S.isTypeSupported = () => false;
    }),
    // A stream that says it is MP4 and is not.
    "a broken stream": (ctx) => ctx.route("**/video", (route) =>
      route.fulfill({ status: 200, contentType: "video/mp4", body: Buffer.alloc(4096, 7) })),
  };
  for (const [what, breakIt] of Object.entries(cases)) {
    const { ctx, page } = await openPage();
    await breakIt(ctx);
    await page.goto(suite.vistrel.url + "/");
    await waitForPicture(page);
    await waitFor(async () => (await state(page)).fallback, { what: `${what}: the fallback` });
    const first = await page.locator("#screen").getAttribute("src");
    await waitFor(async () => (await page.locator("#screen").getAttribute("src")) !== first,
      { timeoutMs: 15000, what: `${what}: a new JPEG picture` });
    assert.notEqual((await state(page)).state, "playing", what);
    await ctx.close();
  }
});

test("Video: off is remembered, and Record saves an .mp4 that players read", async () => {
  const { ctx, page } = await openPage();
  await page.goto(suite.vistrel.url + "/");
  await waitPlaying(page);
  await page.click("#more");
  await page.click("#record");
  assert.equal(await page.locator("#record").textContent(), "Save recording");
  await sleep(2500);  // the clock ticks twice
  await page.click("#more");
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#record")]);
  assert.match(download.suggestedFilename(), /^vistrel \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.mp4$/);
  const file = await download.path();
  const probe = (entries) => execFileSync("ffprobe", ["-v", "error", "-show_entries", entries, "-of", "csv=p=0", file],
    { encoding: "utf8" }).trim().split("\n");
  assert.deepEqual(probe("stream=codec_name,width,height"), ["h264,1180,2556"]);
  const packets = probe("packet=pts,flags").map((l) => l.split(","));
  assert.ok(packets.length >= 3, packets.join("\n"));
  assert.equal(packets[0][0], "0", "the recording starts at 0");
  assert.match(packets[0][1], /^K/, "with a key picture");
  execFileSync("ffmpeg", ["-v", "error", "-xerror", "-i", file, "-f", "null", "-"]);
  assert.ok(readFileSync(file).length > 1000);

  await page.click("#more");
  await page.click("#videomode");
  assert.equal(await page.locator("#videomode").textContent(), "Video: off");
  await page.waitForFunction(() => document.getElementById("video").dataset.state === "off");
  assert.equal(await page.evaluate(() => localStorage.getItem("vistrel.video")), "off");
  await page.reload();
  await waitForPicture(page);
  await sleep(1000);
  assert.equal(await page.evaluate(() => document.getElementById("video").hidden), true);
  assert.equal(await page.locator("#videomode").textContent(), "Video: off");
  await ctx.close();
});
