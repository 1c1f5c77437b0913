// The picture: the long poll on /frame, pausing while hidden, and the page on a phone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { BUILD, Device, newContext, sharedSuite, sleep, startVistrel, waitFor, waitForPicture } from "./harness.mjs";

const suite = sharedSuite();

const isFrame = (req) => new URL(req.url()).pathname === "/frame";

function setVisibility(page, state) {
  return page.evaluate((s) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => s });
    Object.defineProperty(document, "hidden", { configurable: true, get: () => s === "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
  }, state);
}

test("each frame request sends back the ETag of the last frame shown", async () => {
  const ctx = await newContext(suite.browser);
  const page = await ctx.newPage();
  const polls = [];
  page.on("request", (req) => {
    // The last poll is still open when the page closes: its promises may then fail unread.
    if (isFrame(req)) polls.push({ sent: req.allHeaders().catch(() => null), reply: req.response().catch(() => null) });
  });
  await page.goto(suite.vistrel.url + "/");
  await waitForPicture(page);
  const firstSrc = await page.locator("#screen").getAttribute("src");

  // devsim's clock changes the screen every second, so new frames keep coming. Under load the
  // first picture may only be read once several frames are in, so a newer one is waited for too.
  await waitFor(async () => {
    let shown = 0;
    for (const p of polls.slice(0, -1)) if ((await p.reply)?.status() === 200) shown++;
    return shown >= 3 && (await page.locator("#screen").getAttribute("src")) !== firstSrc;
  }, { timeoutMs: 30000, what: "three frames and a new picture" });

  let lastTag = null;
  const tags = [];
  for (const p of polls.slice(0, -1)) {
    const sent = await p.sent;
    const reply = await p.reply;
    assert.equal(sent["if-none-match"], lastTag ?? undefined);
    if (reply.status() === 200) {
      lastTag = reply.headers()["etag"];
      tags.push(Number(JSON.parse(lastTag)));
    }
  }
  assert.ok(tags.every((t, i) => i === 0 || t > tags[i - 1]), `versions go forward: ${tags}`);

  // Each new picture gets its own object URL and the one before it is released.
  const src = await page.locator("#screen").getAttribute("src");
  assert.match(src, /^blob:/);
  assert.notEqual(src, firstSrc);
  const oldStillLoads = await page.evaluate((u) => fetch(u).then(() => true, () => false), firstSrc);
  assert.equal(oldStillLoads, false);
  await ctx.close();
});

test("a hidden page stops asking for frames once its request returns, and resumes when shown", async () => {
  const ctx = await newContext(suite.browser);
  const page = await ctx.newPage();
  let asked = 0;
  const open = new Set();
  page.on("request", (r) => { if (isFrame(r)) { asked++; open.add(r); } });
  page.on("requestfinished", (r) => open.delete(r));
  page.on("requestfailed", (r) => open.delete(r));
  await page.goto(suite.vistrel.url + "/");
  await waitForPicture(page);

  await setVisibility(page, "hidden");
  await sleep(1000);  // lets the report of a request sent just before reach us
  await waitFor(() => open.size === 0, { timeoutMs: 20000, what: "the outstanding frame request" });
  const before = asked;
  await sleep(3000);  // the clock ticks meanwhile: a running loop would have asked again
  assert.equal(asked, before, "no frame requests while hidden");

  await setVisibility(page, "visible");
  await waitFor(() => asked > before, { timeoutMs: 20000, what: "frame requests after showing" });
  await ctx.close();
});

test("on a phone the picture is letterboxed above the bar, which sits at the bottom", async () => {
  const ctx = await newContext(suite.browser, { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3 });
  const page = await ctx.newPage();
  await page.goto(suite.vistrel.url + "/");
  await waitForPicture(page);
  await page.waitForTimeout(300);  // lets the picture paint before the screenshot
  await page.screenshot({ path: join(BUILD, "page-phone.png") });

  const screen = await page.locator("#screen").boundingBox();
  const bar = await page.locator("#bar").boundingBox();
  assert.deepEqual(screen, { x: 0, y: 0, width: 390, height: 844 - 52 });
  assert.deepEqual(bar, { x: 0, y: 844 - 52, width: 390, height: 52 });
  const fit = await page.locator("#screen").evaluate((e) => getComputedStyle(e).objectFit);
  assert.equal(fit, "contain");
  for (const id of ["#home", "#q", "#txt"]) {
    const b = await page.locator(id).boundingBox();
    assert.ok(b.y >= bar.y && b.y + b.height <= bar.y + bar.height, `${id} inside the bar`);
  }
  await ctx.close();
});

test("a still screen shows at once in <img src=/stream>", async () => {
  const dev = new Device();
  dev.devsim("set", dev.udid, "clock=frozen", "time=09:41:00");
  const v = await startVistrel(dev);
  const ctx = await newContext(suite.browser);
  try {
    const etag = async () => {
      const r = await fetch(`${v.url}/frame`);
      await r.arrayBuffer();
      return r.status === 200 ? r.headers.get("etag") : null;
    };
    // Parallel screenshots may publish a few versions of the first screen; then nothing changes.
    let last = await waitFor(etag, { timeoutMs: 30000, what: "the first frame" });
    for (;;) {
      await sleep(1000);
      const now = await etag();
      if (now === last) break;
      last = now;
    }
    const page = await ctx.newPage();
    await page.setContent(`<img id="s" src="${v.url}/stream">`, { waitUntil: "domcontentloaded" });
    // The stream's only part is the current frame: without the next part's header block right
    // behind it, the browser would hold it back for as long as the screen stays still.
    const size = await page.waitForFunction(() => {
      const img = document.getElementById("s");
      return img.naturalWidth > 0 && [img.naturalWidth, img.naturalHeight];
    }, null, { timeout: 20000 });
    const [w, h] = await size.jsonValue();
    assert.ok(w > 100 && h > w, `a portrait screen: ${w}x${h}`);
    assert.equal(await etag(), last, "no newer frame was published meanwhile");
  } finally {
    await ctx.close();
    await v.stop();
    dev.remove();
  }
});
