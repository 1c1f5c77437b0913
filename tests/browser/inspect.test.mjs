// The page's Inspect toggle in Chromium, against the real vistrel on devsim: off by default; on,
// it outlines the elements of /ui where the picture shows them, names the one under the
// pointer, and lets no press or key of the picture reach the device; off again, touches go
// through as before. A failing idb shows its message.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newContext, pictureToViewport, recordInput, sharedSuite, sleep, touchscreen, waitFor, waitForPicture } from "./harness.mjs";

const suite = sharedSuite();

async function openPage() {
  const ctx = await newContext(suite.browser, { viewport: { width: 390, height: 844 } });
  const page = await ctx.newPage();
  const posts = await recordInput(page);
  await page.goto(suite.vistrel.url + "/");
  await waitForPicture(page);
  return { page, posts };
}

async function toggleInspect(page) {
  await page.click("#more");
  await page.click("#inspect");
  assert.equal(await page.isHidden("#panel"), true, "the panel makes way");
}

const tapsAtTheDevice = () => suite.dev.idbCommands().filter((c) => c.argv[1] === "tap").length;

test("Inspect outlines the elements where the picture shows them and sends nothing to the device", async () => {
  const tree = await (await fetch(suite.vistrel.url + "/ui")).json();
  const a = tree.elements.find((e) => e.label === "A");
  const { page, posts } = await openPage();
  assert.equal(await page.isHidden("#inspector"), true, "off at first");
  assert.equal(await page.getAttribute("#inspect", "aria-pressed"), "false");

  await toggleInspect(page);
  assert.equal(await page.getAttribute("#inspect", "aria-pressed"), "true");
  await page.waitForFunction((n) => document.querySelectorAll("#inspector .ax").length === n,
    tree.elements.length, { timeout: 20000 });
  // The outline of "A" covers the picture's rectangle of the icon.
  const index = tree.elements.indexOf(a);
  const box = await page.evaluate((i) => {
    const r = document.querySelectorAll("#inspector .ax")[i].getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom];
  }, index);
  const n = a.norm;
  const want = [...await page.evaluate(pictureToViewport, [n.x, n.y]),
    ...await page.evaluate(pictureToViewport, [n.x + n.width, n.y + n.height])];
  box.forEach((v, i) => assert.ok(Math.abs(v - want[i]) < 1, `edge ${i}: ${v} vs ${want[i]}`));

  // Under the pointer: the icon, not the screen it sits on.
  const [cx, cy] = await page.evaluate(pictureToViewport, [n.x + n.width / 2, n.y + n.height / 2]);
  await page.mouse.move(cx, cy);
  await waitFor(async () => (await page.textContent("#axinfo")).includes("label \u201cA\u201d"),
    { what: "the element's name" });
  assert.equal(await page.textContent("#axinfo"), "Button \u00b7 label \u201cA\u201d \u00b7 identifier \u201cicon-A\u201d");
  assert.equal(await page.evaluate((i) => document.querySelectorAll("#inspector .ax")[i].classList.contains("hit"), index), true);

  // Presses and keys stay on the page.
  const before = tapsAtTheDevice();
  await page.mouse.click(cx, cy);
  const touch = await touchscreen(page);
  await touch.tap(cx, cy);
  await page.focus("#screen");
  await page.keyboard.type("x");
  await sleep(500);
  assert.deepEqual(posts, []);
  assert.equal(tapsAtTheDevice(), before);

  // Off again: a press is a tap on the device once more.
  await toggleInspect(page);
  assert.equal(await page.isHidden("#inspector"), true);
  assert.equal(await page.isHidden("#axinfo"), true);
  await page.mouse.click(cx, cy);
  await waitFor(() => tapsAtTheDevice() > before, { what: "the tap at the device" });
  assert.deepEqual(posts.map((p) => p.action), ["down", "up"]);
  await page.context().close();
});

test("Inspect says why when the tree cannot be read", async () => {
  suite.dev.devsim("set", suite.dev.udid, "idb_fail_with=no accessibility here", "idb_fail_count=1");
  const { page } = await openPage();
  await toggleInspect(page);
  await waitFor(async () => (await page.textContent("#axinfo")).includes("failed"), { what: "the message" });
  assert.equal(await page.textContent("#axinfo"),
    "Inspect: idb ui describe-all failed: exit status 1 (no accessibility here)");
  await page.context().close();
});
