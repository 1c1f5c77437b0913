// Input from the page: touch mapping on a letterboxed picture, the move throttle, text, Home,
// and a tap that lands on the device and shows in a later frame.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newContext, recordInput, sharedSuite, touchscreen, waitFor, waitForPicture } from "./harness.mjs";

const suite = sharedSuite();

// The page with its picture shown, and the bodies it posts to /input.
async function openPage({ withoutPointerEvents = false, ...options } = {}) {
  const ctx = await newContext(suite.browser, options);
  // A browser without Pointer Events (iOS before 13), which has touch events only.
  if (withoutPointerEvents) await ctx.addInitScript(() => { delete window.PointerEvent; });
  const page = await ctx.newPage();
  const posts = await recordInput(page);
  await page.goto(suite.vistrel.url + "/");
  await waitForPicture(page);
  return { page, posts };
}

const near = (a, b) => Math.abs(a - b) < 0.005;

test("touches map onto the shown picture; a press on the black bars is ignored, a drag onto them clamps", async () => {
  // devsim's screen is 1179 × 2556 px; the picture box is the viewport less the 52 px bar.
  const wide = { width: 800, height: 600 };   // bars left and right: the picture is 252.8 px wide
  const tall = { width: 300, height: 900 };   // bars above and below: the picture is 650.4 px high
  const inside = { wide: [400, 274], tall: [150, 424] };  // the centre, where each case lifts
  const cases = [
    { viewport: wide, at: [100, 274], x: null },                 // on the bars: nothing at all
    { viewport: wide, at: [700, 137], x: null },
    { viewport: wide, at: [400 - 252.77 / 4, 411], x: 0.25, y: 0.75 },
    { viewport: wide, at: [400 - 252.77 / 2 + 0.5, 137], x: 0.002, y: 0.25 },  // its first column
    { viewport: tall, at: [150, 40], x: null },
    { viewport: tall, at: [75, 890 - 52], x: null },
    { viewport: tall, at: [270, 98.81 + 650.38 * 0.75], x: 0.9, y: 0.75 },
  ];
  for (const c of cases) {
    const { page, posts } = await openPage({ viewport: c.viewport });
    // Read when non-zero: while the next frame's object URL loads, the natural size reads 0.
    const size = await (await page.waitForFunction(() => {
      const e = document.getElementById("screen");
      return e.naturalWidth > 0 && [e.naturalWidth, e.naturalHeight];
    })).jsonValue();
    assert.deepEqual(size, [1179, 2556]);
    const touch = await touchscreen(page);
    const label = `${JSON.stringify(c.viewport)} at ${c.at}`;
    await touch.tap(...c.at);
    if (c.x === null) {
      // A tap on the picture after it is the first thing posted.
      await touch.tap(...(c.viewport === wide ? inside.wide : inside.tall));
      await waitFor(() => posts.length >= 2, { what: "down and up" });
      assert.ok(posts.every((p) => near(p.x, 0.5) && near(p.y, 0.5)), `${label}: ${JSON.stringify(posts)}`);
    } else {
      await waitFor(() => posts.length >= 2, { what: "down and up" });
      for (const [i, action] of ["down", "up"].entries()) {
        const p = posts[i];
        assert.equal(p.action, action, label);
        assert.ok(near(p.x, c.x) && near(p.y, c.y), `${label}: ${action} at ${p.x},${p.y}, want ${c.x},${c.y}`);
      }
    }
    await page.context().close();
  }

  // A drag that starts on the picture and ends on the bars lifts on the picture's edge.
  const { page, posts } = await openPage({ viewport: wide });
  const touch = await touchscreen(page);
  await touch.down(400, 274);
  await touch.move(780, 20);
  await touch.up();
  await waitFor(() => posts.some((p) => p.action === "up"), { what: "the lift" });
  const up = posts.at(-1);
  assert.equal(up.action, "up");
  assert.ok(up.x === 1 && near(up.y, 20 / 548), JSON.stringify(up));
  await page.context().close();
});

// Fires a gesture on the picture with the page's clock under the test's control: a down, then one
// move after each gap (ms), then a lift; returns nothing, the posts are recorded by the route.
// Pointer events (pointerType "touch"), or touch events for the page of a browser without
// Pointer Events. `lift` is "up", "cancel", or "bare" (a touchend that reports no changed touch).
function gesture(page, gaps, { lift = "up", touchEvents = false } = {}) {
  return page.evaluate(({ gaps, lift, touchEvents }) => {
    const img = document.getElementById("screen");
    let now = 10000;
    performance.now = () => now;
    const fire = (phase, x, y) => {
      if (!touchEvents) {
        const type = { start: "pointerdown", move: "pointermove", end: lift === "cancel" ? "pointercancel" : "pointerup" }[phase];
        const at = type === "pointercancel" ? {} : { clientX: x, clientY: y };
        img.dispatchEvent(new PointerEvent(type, {
          pointerId: 7, pointerType: "touch", isPrimary: true, button: phase === "move" ? -1 : 0,
          ...at, cancelable: true, bubbles: true,
        }));
        return;
      }
      const t = new Touch({ identifier: 1, target: img, clientX: x, clientY: y });
      const lifted = phase === "end";
      img.dispatchEvent(new TouchEvent(lifted && lift === "cancel" ? "touchcancel" : "touch" + phase, {
        touches: lifted ? [] : [t], changedTouches: lifted && lift === "bare" ? [] : [t],
        cancelable: true, bubbles: true,
      }));
    };
    const b = img.getBoundingClientRect();
    const x = b.left + b.width / 2;
    let y = b.top + b.height / 2;
    fire("start", x, y);
    for (const g of gaps) {
      now += g;
      fire("move", x, (y += 10));
    }
    fire("end", x, y);
  }, { gaps, lift, touchEvents });
}

test("moves are sent at most once per 33 ms and every event numbered, with Pointer Events and with touch events only", async () => {
  const cases = [
    { gaps: [0, 20], moves: 1 },       // two moves 20 ms apart: only the first
    { gaps: [0, 32], moves: 1 },
    { gaps: [0, 33], moves: 2 },
    { gaps: [0, 20, 20], moves: 2 },   // the third is 40 ms after the last one sent
    { gaps: [0, 10, 10, 10, 10], moves: 2 },
  ];
  for (const touchEvents of [false, true]) {
    const { page, posts } = await openPage(touchEvents ? { withoutPointerEvents: true } : {});
    for (const c of cases) {
      posts.length = 0;
      await gesture(page, c.gaps, { touchEvents });
      await waitFor(() => posts.some((p) => p.action === "up"), { what: "the lift" });
      const actions = posts.map((p) => p.action);
      assert.deepEqual(actions, ["down", ...Array(c.moves).fill("move"), "up"], `gaps ${c.gaps} touchEvents ${touchEvents}`);
      // Numbered in the order sent, one apart, so that the server can drop a late one.
      assert.ok(posts.every((p, i) => Number.isInteger(p.seq) && (i === 0 || p.seq === posts[i - 1].seq + 1)),
        JSON.stringify(posts));
    }
    await page.context().close();
  }
});

test("a cancelled gesture lifts where the finger was last seen; a bare touchend at 0, 0", async () => {
  const { page, posts } = await openPage();
  await gesture(page, [0, 40], { lift: "cancel" });
  await waitFor(() => posts.length >= 4, { what: "down, two moves and up" });
  assert.deepEqual(posts[3], { ...posts[2], action: "up", seq: posts[2].seq + 1 });
  await page.context().close();

  const old = await openPage({ withoutPointerEvents: true });
  await gesture(old.page, [], { lift: "bare", touchEvents: true });
  await waitFor(() => old.posts.length >= 2, { what: "down and up" });
  assert.deepEqual(old.posts[1], { action: "up", x: 0, y: 0, seq: old.posts[0].seq + 1 });
  await old.page.context().close();
});

test("Enter sends the typed text and clears the field; Home sends the button", async () => {
  const { page, posts } = await openPage();
  const types = [];
  page.on("request", (r) => { if (r.url().endsWith("/input")) types.push(r.headers()["content-type"]); });
  await page.fill("#txt", "hello world");
  await page.press("#txt", "Enter");
  assert.equal(await page.inputValue("#txt"), "");
  await page.press("#txt", "Enter");  // empty: nothing is sent
  await page.click("#home");
  await waitFor(() => posts.length >= 2, { what: "the text and the button" });
  await page.waitForTimeout(300);
  assert.deepEqual(posts, [{ action: "text", text: "hello world" }, { action: "button", button: "home" }]);
  assert.deepEqual(types, ["application/json", "application/json"]);
  await page.context().close();
});

// Counts the pixels that differ clearly between two JPEG frames inside a square of `size`
// device pixels centred on (cx, cy), decoding both in the page.
function changedPixels(page, a, b, cx, cy, size) {
  return page.evaluate(async ({ a, b, cx, cy, size }) => {
    const pixels = async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bmp = await createImageBitmap(new Blob([bytes], { type: "image/jpeg" }));
      const cv = new OffscreenCanvas(size, size);
      const g = cv.getContext("2d");
      g.drawImage(bmp, cx - size / 2, cy - size / 2, size, size, 0, 0, size, size);
      return g.getImageData(0, 0, size, size).data;
    };
    const [p, q] = [await pixels(a), await pixels(b)];
    let n = 0;
    for (let i = 0; i < p.length; i += 4)
      if (Math.max(Math.abs(p[i] - q[i]), Math.abs(p[i + 1] - q[i + 1]), Math.abs(p[i + 2] - q[i + 2])) > 48) n++;
    return n;
  }, { a: a.toString("base64"), b: b.toString("base64"), cx, cy, size });
}

async function frame(etag) {
  const r = await fetch(suite.vistrel.url + "/frame", { headers: etag ? { "If-None-Match": etag } : {} });
  return r.status === 200 ? { etag: r.headers.get("etag"), body: Buffer.from(await r.arrayBuffer()) } : null;
}

test("a tap on the centre of the picture lands on the device there and shows in the next frames", async () => {
  const { page, posts } = await openPage({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3 });
  const beforeTap = await frame();
  const earlier = suite.dev.touches().length;
  const touch = await touchscreen(page);
  await touch.tap(195, (844 - 52) / 2);
  await waitFor(() => posts.length >= 2, { what: "down and up" });

  // 393 × 852 points: the centre is (196.5, 426), sent to idb in whole points.
  const tap = await waitFor(() => suite.dev.touches().slice(earlier).find((t) => t.kind === "tap"), { what: "the tap on the device" });
  assert.deepEqual([tap.x, tap.y], [196, 426]);

  // Device pixels are 3 per point. Near the tap the picture changes; far from it, it does not.
  let after = beforeTap;
  const marked = await waitFor(async () => {
    after = (await frame(after.etag)) ?? after;
    return (await changedPixels(page, beforeTap.body, after.body, 588, 1278, 240)) > 300;
  }, { timeoutMs: 30000, intervalMs: 0, what: "a frame with the tap's mark" });
  assert.ok(marked);
  assert.equal(await changedPixels(page, beforeTap.body, after.body, 588, 2100, 240), 0);
  await page.context().close();
});
