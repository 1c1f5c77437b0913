// Touch, mouse and pen on the picture through Pointer Events, against a vistrel with live drag
// (the stand-in fb-idb and devsim's idb_companion): each input is posted once, each reaches the
// device at the point it was made, and a held press reaches it as a held finger.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newContext, recordInput, sharedSuite, sleep, touchscreen, waitFor, waitForPicture } from "./harness.mjs";

const suite = sharedSuite({ liveDrag: true });

// devsim's device: 393 × 852 points; a 390 × 844 viewport less the 52 px bar shows the
// 1179 × 2556 picture 365.3 px wide, centred.
const VIEW = { width: 390, height: 844 };
const PIC = { w: 792 * (1179 / 2556), h: 792 };
const at = (x, y) => [(VIEW.width - PIC.w) / 2 + x * PIC.w, y * PIC.h];
const devicePoint = (x, y) => [Math.trunc(393 * x), Math.trunc(852 * y)];

async function openPage() {
  const ctx = await newContext(suite.browser, { viewport: VIEW });
  const page = await ctx.newPage();
  const posts = await recordInput(page);
  await page.goto(suite.vistrel.url + "/");
  await waitForPicture(page);
  return { page, posts };
}

const newTouches = (since) => suite.dev.touches().slice(since);

test("a touch, a mouse click and a pen tap are each posted once and press the device there", async () => {
  const { page, posts } = await openPage();
  const cdp = await page.context().newCDPSession(page);
  const touch = await touchscreen(page);
  const pen = async (x, y) => {
    for (const type of ["mousePressed", "mouseReleased"])
      await cdp.send("Input.dispatchMouseEvent", { type, x, y, button: "left", clickCount: 1, pointerType: "pen" });
  };
  const kinds = [
    ["touch", (x, y) => touch.tap(x, y), [0.25, 0.3]],
    ["mouse", (x, y) => page.mouse.click(x, y), [0.5, 0.5]],
    ["pen", pen, [0.75, 0.7]],
  ];
  for (const [kind, tap, [x, y]] of kinds) {
    posts.length = 0;
    const since = suite.dev.touches().length;
    await tap(...at(x, y));
    await waitFor(() => posts.length >= 2, { what: `${kind}: down and up` });
    await sleep(300);  // a second copy of either would have come by now
    assert.deepEqual(posts.map((p) => p.action), ["down", "up"], kind);
    for (const p of posts)
      assert.ok(Math.abs(p.x - x) < 0.005 && Math.abs(p.y - y) < 0.005, `${kind}: ${p.action} at ${p.x},${p.y}`);
    // The live-drag script plays a press without a move as a finger down and up at the lift.
    const presses = await waitFor(() => {
      const t = newTouches(since).filter((e) => e.kind === "press");
      return t.length >= 2 && t;
    }, { what: `${kind}: the press on the device` });
    const [px, py] = devicePoint(posts[1].x, posts[1].y);
    assert.deepEqual(presses.map((e) => [e.direction, e.x, e.y]), [["down", px, py], ["up", px, py]], kind);
  }
  await page.context().close();
});

test("a mouse drag reaches the device as one live gesture", async () => {
  const { page, posts } = await openPage();
  const since = suite.dev.touches().length;
  const idbBefore = suite.dev.idbCommands().length;
  // Straight down the middle: a vertical drag plays live, segment after segment.
  const [x, y0] = at(0.5, 0.3);
  const [, y1] = at(0.5, 0.7);
  await page.mouse.move(x, y0);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) {
    await page.mouse.move(x, y0 + ((y1 - y0) * i) / 10);
    await sleep(50);
  }
  await page.mouse.up();
  await waitFor(() => posts.some((p) => p.action === "up"), { what: "the lift" });
  const actions = posts.map((p) => p.action);
  assert.equal(actions[0], "down");
  assert.equal(actions.at(-1), "up");
  assert.ok(actions.slice(1, -1).length >= 2 && actions.slice(1, -1).every((a) => a === "move"), actions.join());

  const [dx, dy] = devicePoint(posts[0].x, posts[0].y);
  const [ux, uy] = devicePoint(posts.at(-1).x, posts.at(-1).y);
  const swipes = await waitFor(() => {
    const s = newTouches(since).filter((e) => e.kind === "swipe");
    return s.length && s.at(-1).y2 === uy && s;
  }, { what: "the drag's last segment on the device" });
  assert.deepEqual(newTouches(since).filter((e) => e.kind !== "swipe"), [], "no tap or press");
  assert.deepEqual([swipes[0].x1, swipes[0].y1], [dx, dy], "starts at the press");
  for (let i = 1; i < swipes.length; i++)
    assert.deepEqual([swipes[i].x1, swipes[i].y1], [swipes[i - 1].x2, swipes[i - 1].y2], "one unbroken path");
  assert.deepEqual([swipes.at(-1).x2, swipes.at(-1).y2], [ux, uy], "ends at the lift");
  assert.equal(suite.dev.idbCommands().length, idbBefore, "nothing went through idb");
  await page.context().close();
});

test("a press held still for a second reaches the device as a held finger, and its drag moves it", async () => {
  const { page, posts } = await openPage();
  const since = suite.dev.touches().length;
  const [x0, y0] = at(0.5, 0.4);
  const [x1, y1] = at(0.3, 0.45);
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  // The finger is down at the device before the lift.
  const held = await waitFor(() => newTouches(since).find((e) => e.kind === "press"), { what: "the held finger" });
  const [dx, dy] = devicePoint(posts[0].x, posts[0].y);
  assert.deepEqual([held.direction, held.x, held.y], ["down", dx, dy]);
  await page.mouse.move(x1, y1, { steps: 4 });
  await sleep(200);
  await page.mouse.up();
  await waitFor(() => newTouches(since).some((e) => e.direction === "up"), { what: "the lift" });
  const got = newTouches(since);
  assert.deepEqual(got.filter((e) => e.kind !== "press"), [], "no swipe and no tap");
  assert.ok(got.slice(0, -1).every((e) => e.direction === "down"), JSON.stringify(got));
  assert.ok(got.length >= 3, "the drag moved the held finger");
  const [ux, uy] = devicePoint(posts.at(-1).x, posts.at(-1).y);
  assert.deepEqual([got.at(-1).x, got.at(-1).y], [ux, uy], "lifted at the lift");
  await page.context().close();
});
