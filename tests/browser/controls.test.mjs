// The device controls on the page in Chromium, against the real vistrel on devsim: the "⋯"
// panel's buttons and forms by mouse, touch and keyboard, the keys of an empty text field, the
// picture's keyboard mode, the ends of a gesture whose lift never came, and the Reconnecting…
// note. Each control is checked at the device, in the commands devsim recorded.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { newContext, recordInput, sharedSuite, sleep, touchscreen, waitFor, waitForPicture } from "./harness.mjs";

const suite = sharedSuite();

async function openPage(options = {}) {
  const ctx = await newContext(suite.browser, { viewport: { width: 390, height: 844 }, ...options });
  const page = await ctx.newPage();
  const posts = await recordInput(page);
  await page.goto(suite.vistrel.url + "/");
  await waitForPicture(page);
  return { page, posts };
}

const simctlCommands = () => {
  const path = join(suite.dev.dir, "simctl-commands.jsonl");
  if (!existsSync(path)) return [];
  return readFileSync(path, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
};
const uiCommands = () => suite.dev.idbCommands().filter((c) => c.argv[0] === "ui").map((c) => c.argv);
const state = () => JSON.parse(readFileSync(join(suite.dev.dir, "state.json"), "utf8"));

// What reached the device since `mark` (a mark() result): idb's ui commands, simctl's commands.
function mark() {
  const idb = uiCommands().length, simctl = simctlCommands().length;
  return () => ({ idb: uiCommands().slice(idb), simctl: simctlCommands().slice(simctl).map((c) => c.argv.filter((a) => a !== suite.dev.udid)) });
}

test("every button of the ⋯ panel reaches the device, and the panel closes after it", async () => {
  const { page, posts } = await openPage();
  assert.equal(await page.isHidden("#panel"), true);
  const buttons = [
    ["#lock", { idb: [["ui", "button", "LOCK"]], simctl: [] }],
    ["#siri", { idb: [["ui", "button", "SIRI"]], simctl: [] }],
    ["#dark", { idb: [], simctl: [["ui", "appearance", "dark"]] }],
    ["#light", { idb: [], simctl: [["ui", "appearance", "light"]] }],
  ];
  for (const [id, want] of buttons) {
    const since = mark();
    await page.click("#more");
    assert.equal(await page.getAttribute("#more", "aria-expanded"), "true");
    await page.click(id);
    await waitFor(() => since().idb.length + since().simctl.length >= 1, { what: `${id} at the device` });
    assert.deepEqual(since(), want, id);
    assert.equal(await page.isHidden("#panel"), true, `${id}: the panel closed`);
  }
  // Rotation goes to the device's orientation port, which this unbooted device lacks.
  await page.click("#more");
  await page.click("#rotate");
  await waitFor(() => posts.length >= 1, { what: "the rotation" });
  assert.deepEqual(posts.at(-1), { action: "rotate" });
  await page.context().close();
});

test("Open URL… and Paste… send their text, and Screenshot downloads a PNG named for the device", async () => {
  const { page, posts } = await openPage({ acceptDownloads: true });
  const since = mark();
  await page.click("#more");
  await page.click("#openurl");
  assert.equal(await page.evaluate(() => document.activeElement.id), "url");
  await page.keyboard.type("example.com/a?b=1");
  await page.keyboard.press("Enter");
  await page.click("#more");
  await page.click("#paste");
  await page.keyboard.type("line one");
  await page.keyboard.press("Enter");  // a new line, not the end
  await page.keyboard.type("line two");
  await page.keyboard.press("Control+Enter");
  await waitFor(() => since().simctl.length >= 2, { what: "the URL and the paste at the device" });
  assert.deepEqual(since().simctl, [["openurl", "https://example.com/a?b=1"], ["pbcopy"]]);
  assert.equal(simctlCommands().at(-1).stdin, "line one\nline two");
  assert.deepEqual(posts, [{ action: "openurl", url: "https://example.com/a?b=1" }, { action: "paste", text: "line one\nline two" }]);
  assert.equal(await page.isHidden("#panel"), true);

  await page.click("#more");
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#shot")]);
  assert.match(download.suggestedFilename(), /^iPhone 15 Pro \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.png$/);
  const png = readFileSync(await download.path());
  assert.equal(png.subarray(1, 4).toString(), "PNG");
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1179, 2556]);
  await page.context().close();
});

test("the panel works by touch, by pen and by keyboard alone, and Escape or a press outside closes it", async () => {
  const { page, posts } = await openPage();
  const touch = await touchscreen(page);
  const centre = async (sel) => {
    const b = await page.locator(sel).boundingBox();
    return [b.x + b.width / 2, b.y + b.height / 2];
  };
  await touch.tap(...(await centre("#more")));
  await touch.tap(...(await centre("#siri")));
  await waitFor(() => posts.length >= 1, { what: "Siri by touch" });
  assert.deepEqual(posts.splice(0), [{ action: "button", button: "siri" }]);
  const cdp = await page.context().newCDPSession(page);
  const pen = async ([x, y]) => {
    for (const type of ["mousePressed", "mouseReleased"])
      await cdp.send("Input.dispatchMouseEvent", { type, x, y, button: "left", clickCount: 1, pointerType: "pen" });
  };
  await pen(await centre("#more"));
  await pen(await centre("#lock"));
  await waitFor(() => posts.length >= 1, { what: "Lock by pen" });
  assert.deepEqual(posts.splice(0), [{ action: "button", button: "lock" }]);

  // Keyboard: Tab reaches ⋯ (after Home and the quality), Enter opens it with the focus inside.
  await page.focus("#q");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "more");
  await page.keyboard.press("Enter");
  assert.equal(await page.evaluate(() => document.activeElement.id), "lock");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");  // Siri
  await waitFor(() => posts.length >= 1, { what: "Siri by keyboard" });
  assert.deepEqual(posts.splice(0), [{ action: "button", button: "siri" }]);
  assert.equal(await page.evaluate(() => document.activeElement.id), "more");
  await page.keyboard.press("Enter");
  assert.equal(await page.isVisible("#panel"), true);
  await page.keyboard.press("Escape");
  assert.equal(await page.isHidden("#panel"), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "more");
  await page.click("#more");
  await page.mouse.click(195, 300);  // on the picture
  assert.equal(await page.isHidden("#panel"), true);
  await page.context().close();
});

// The keys and texts that reached the device since `since`, neighbouring texts joined (the
// clicks that focus the picture tap the device too).
function typedAtDevice(since) {
  const out = [];
  for (const [, kind, value] of since().idb.filter((c) => c[1] === "text" || c[1] === "key")) {
    if (kind === "text" && out.at(-1)?.[0] === "text") out.at(-1)[1] += value;
    else out.push([kind, value]);
  }
  return out;
}

test("a clicked picture takes the keyboard: printable keys as text, named keys as keys, in order, until Escape or a click elsewhere", async () => {
  const { page } = await openPage();
  suite.dev.devsim("set", suite.dev.udid, "text=");
  const since = mark();
  await page.mouse.click(195, 400);
  assert.equal(await page.evaluate(() => document.activeElement.id), "screen");
  assert.equal(await page.isVisible("#keyhint"), true);
  await page.keyboard.type("Hi");
  for (const key of ["Backspace", "ArrowLeft", "Tab", "Enter"]) await page.keyboard.press(key);
  await page.keyboard.type("x y");
  await page.keyboard.press("Control+Alt+@");  // AltGr makes a character on many layouts
  await page.keyboard.press("Control+a");  // the browser's, not the device's
  await waitFor(() => typedAtDevice(since).at(-1)?.[1] === "x y@", { what: "everything at the device" });
  await sleep(300);
  assert.deepEqual(typedAtDevice(since), [["text", "Hi"], ["key", "42"], ["key", "80"], ["key", "43"], ["key", "40"], ["text", "x y@"]]);
  assert.equal(state().text, "H\nx y@");
  assert.equal(state().last_key, "Return");

  await page.keyboard.press("Escape");
  assert.equal(await page.isHidden("#keyhint"), true);
  await page.keyboard.type("z");
  // Back in, then out by a click beside the picture (the black bar at its left) and elsewhere.
  for (const [x, y] of [[3, 400], [100, 820]]) {
    await page.mouse.click(195, 400);
    assert.equal(await page.isVisible("#keyhint"), true);
    await page.mouse.click(x, y);
    assert.equal(await page.isHidden("#keyhint"), true, `a click at ${x},${y}`);
    await page.keyboard.type("z");
  }
  await sleep(500);
  assert.equal(typedAtDevice(since).flat().join("").includes("z"), false);
  await page.context().close();
});

test("in an empty text field Delete, the arrows and Tab go to the device; with text they edit the field", async () => {
  const { page, posts } = await openPage();
  await page.focus("#txt");
  for (const key of ["Backspace", "Delete", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Tab"]) await page.keyboard.press(key);
  assert.equal(await page.evaluate(() => document.activeElement.id), "txt");
  await page.keyboard.type("ab");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("Enter");
  await waitFor(() => posts.length >= 8, { what: "seven keys and the text" });
  await sleep(300);
  assert.deepEqual(posts, [...["delete", "delete", "up", "down", "left", "right", "tab"].map((key) => ({ action: "key", key })),
    { action: "text", text: "a" }]);
  await page.context().close();
});

// Dispatches pointer events on the picture's centre: [type, pointerId] pairs.
function pointerEvents(page, events) {
  return page.evaluate((events) => {
    const img = document.getElementById("screen");
    const b = img.getBoundingClientRect();
    for (const [type, pointerId, dy = 0] of events)
      img.dispatchEvent(new PointerEvent(type, {
        pointerId, pointerType: "pen", isPrimary: true, button: type === "pointermove" ? -1 : 0,
        clientX: b.left + b.width / 2, clientY: b.top + b.height / 2 + dy, cancelable: true, bubbles: true,
      }));
  }, events);
}

test("a gesture whose lift never came ends at the next press, at a lost capture, or after six quiet seconds", async () => {
  const { page, posts } = await openPage();
  await pointerEvents(page, [["pointerdown", 7], ["pointermove", 7, 20], ["pointerdown", 8], ["pointerup", 8]]);
  await waitFor(() => posts.length >= 5, { what: "the old gesture's lift and the new tap" });
  assert.deepEqual(posts.map((p) => p.action), ["down", "move", "up", "down", "up"]);
  assert.deepEqual(posts[2], { ...posts[1], action: "up", seq: posts[1].seq + 1 },
    "lifted where it was last seen");

  posts.length = 0;
  await pointerEvents(page, [["pointerdown", 9], ["lostpointercapture", 9], ["pointerup", 9]]);
  await waitFor(() => posts.length >= 2, { what: "the lift at the lost capture" });
  await sleep(200);
  assert.deepEqual(posts.map((p) => p.action), ["down", "up"]);

  posts.length = 0;
  await pointerEvents(page, [["pointerdown", 10]]);
  await sleep(3000);
  assert.deepEqual(posts.map((p) => p.action), ["down"], "a held press is not cut short");
  await waitFor(() => posts.length >= 2, { timeoutMs: 10000, what: "the stale gesture's end" });
  assert.deepEqual(posts.map((p) => p.action), ["down", "up"]);
  await pointerEvents(page, [["pointerup", 10]]);
  await sleep(200);
  assert.equal(posts.length, 2, "its late lift sends nothing more");

  // A pointer that keeps moving is no stale one, however long its gesture lasts.
  posts.length = 0;
  await pointerEvents(page, [["pointerdown", 11]]);
  for (let i = 1; i <= 5; i++) {
    await sleep(1500);
    await pointerEvents(page, [["pointermove", 11, i]]);
  }
  await sleep(200);  // 7.7 s after the press: a still one would have been lifted at 6
  assert.deepEqual(posts.map((p) => p.action), ["down", "move", "move", "move", "move", "move"]);
  await pointerEvents(page, [["pointerup", 11]]);
  await waitFor(() => posts.length >= 7, { what: "the moving gesture's lift" });
  assert.equal(posts.at(-1).action, "up");
  await page.context().close();
});

test("from the second frame request in a row that fails the picture says Reconnecting…, and the note goes when they answer again", async () => {
  const { page } = await openPage();
  assert.equal(await page.isHidden("#offline"), true);
  // Frame requests from here on, each held until the test answers it.
  const requests = [];
  await page.route("**/frame", (route) => { requests.push(route); });
  const request = (n) => waitFor(() => requests[n - 1], { what: `frame request ${n}` });
  await (await request(1)).abort();
  await (await request(2)).continue();
  await (await request(3)).abort();
  await request(4);
  assert.equal(await page.isHidden("#offline"), true, "one failure since an answer showed the note");
  await requests[3].abort();
  await request(5);
  assert.equal(await page.isVisible("#offline"), true, "two failures in a row showed no note");
  assert.equal(await page.textContent("#offline"), "Reconnecting…");
  await requests[4].continue();
  await page.waitForSelector("#offline", { state: "hidden", timeout: 20000 });
  await page.context().close();
});
