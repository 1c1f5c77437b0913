// The page in WebKit (WebKitGTK's MiniBrowser, driven through WebKitWebDriver by
// selenium-webdriver): it shows frames as they come, a mouse click and a touch reach the device at
// their point, text, Home and the quality select work, the "⋯" panel's controls and the picture's
// keyboard mode reach the device, the bar sits below the picture, and a phone-sized screenshot is
// saved for a person to look at. Skipped, with the reason, where WebKitWebDriver or an X display
// is missing.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { BUILD, Device, pictureToViewport, startVistrel, waitFor } from "./harness.mjs";
import { startWebKit, tap, webkitMissing } from "./webkit.mjs";

const missing = webkitMissing();
if (missing) console.log(`# WebKit tests skipped: ${missing}`);
const opts = { skip: missing ?? false };
const env = {};

before(async () => {
  if (missing) return;
  env.dev = new Device();
  env.vistrel = await startVistrel(env.dev);
  env.wk = await startWebKit();
  await env.wk.manage().window().setRect({ width: 390, height: 844 });
  // The JPEG picture, whose frames these tests follow; the video has its own test below.
  await env.wk.get(env.vistrel.url + "/?video=off");
  await waitFor(() => env.wk.executeScript(() => document.getElementById("screen").naturalWidth > 0),
    { timeoutMs: 30000, what: "the first picture" });
});

after(async () => {
  await env.wk?.quit();
  await env.vistrel?.stop();
  env.dev?.remove();
});

// The viewport point of the normalised picture point (x, y).
function pictureAt(x, y) {
  return env.wk.executeScript(pictureToViewport, [x, y]);
}

const find = (css) => env.wk.findElement(By.css(css));

// The argument lists of the idb commands run since the first `n`.
const idbAfter = (n) => env.dev.idbCommands().slice(n).map((c) => c.argv);

test("frames keep coming", opts, async () => {
  // devsim's clock runs, so its screen changes every second; each new frame is a new object URL.
  const seen = new Set();
  await waitFor(async () => {
    seen.add(await env.wk.executeScript(() => document.getElementById("screen").src));
    return seen.size >= 3;
  }, { timeoutMs: 20000, intervalMs: 100, what: "three different frames" });
});

test("a mouse click and a touch on the picture tap the device at their point", opts, async () => {
  for (const [type, x, y] of [["mouse", 0.25, 0.5], ["touch", 0.7, 0.8]]) {
    const n = env.dev.idbCommands().length;
    const [cx, cy] = await pictureAt(x, y);
    await tap(env.wk, type, cx, cy);
    const cmd = await waitFor(() => idbAfter(n).find((c) => c[1] === "tap"), { what: `the ${type}'s tap through idb` });
    const [px, py] = cmd.slice(2).map(Number);
    // Whole device points of 393 × 852; the click itself lands on a whole CSS pixel.
    assert.ok(Math.abs(px - 393 * x) <= 1.5 && Math.abs(py - 852 * y) <= 1.5, `${type}: ${JSON.stringify(cmd)}`);
  }
});

test("Enter sends the text and Home presses the button", opts, async () => {
  const n = env.dev.idbCommands().length;
  const txt = await find("#txt");
  await txt.click();
  await txt.sendKeys("hello webkit", Key.ENTER);
  await find("#home").click();
  const cmds = await waitFor(() => idbAfter(n).length >= 2 && idbAfter(n), { what: "the text and the button" });
  assert.deepEqual(cmds, [["ui", "text", "hello webkit"], ["ui", "button", "HOME"]]);
  assert.equal(await env.wk.executeScript(() => document.getElementById("txt").value), "");
});

const simctlAfter = (n) => {
  const path = join(env.dev.dir, "simctl-commands.jsonl");
  const all = existsSync(path) ? readFileSync(path, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l)) : [];
  return all.slice(n).map((c) => ({ argv: c.argv.filter((a) => a !== env.dev.udid), stdin: c.stdin }));
};
const simctlCount = () => simctlAfter(0).length;

// The viewport point at the centre of the element.
const centreOf = (css) => env.wk.executeScript((css) => {
  const b = document.querySelector(css).getBoundingClientRect();
  return [b.left + b.width / 2, b.top + b.height / 2];
}, css);

test("the ⋯ panel's controls reach the device by mouse, touch and pen", opts, async () => {
  const n = env.dev.idbCommands().length;
  const m = simctlCount();
  await find("#more").click();
  await find("#lock").click();
  await tap(env.wk, "touch", ...(await centreOf("#more")));
  await tap(env.wk, "touch", ...(await centreOf("#dark")));
  await tap(env.wk, "pen", ...(await centreOf("#more")));
  await tap(env.wk, "pen", ...(await centreOf("#siri")));
  await find("#more").click();
  await find("#openurl").click();
  await find("#url").sendKeys("myapp://item/7", Key.ENTER);
  await find("#more").click();
  await find("#paste").click();
  await find("#pastetext").sendKeys("from webkit");
  await find("#pasteform button").click();
  await waitFor(() => simctlAfter(m).length >= 3, { what: "the appearance, the URL and the paste" });
  assert.deepEqual(idbAfter(n), [["ui", "button", "LOCK"], ["ui", "button", "SIRI"]]);
  assert.deepEqual(simctlAfter(m), [
    { argv: ["ui", "appearance", "dark"], stdin: undefined },
    { argv: ["openurl", "myapp://item/7"], stdin: undefined },
    { argv: ["pbcopy"], stdin: "from webkit" },
  ]);
  assert.deepEqual(await env.wk.executeScript(() => {
    const a = document.getElementById("shot");
    return [a.getAttribute("href"), a.hasAttribute("download"), document.getElementById("panel").hidden];
  }), ["/screenshot.png", true, true]);
});

test("a clicked picture sends keys to the device until Escape; an empty text field sends Delete and Tab", opts, async () => {
  const n = env.dev.idbCommands().length;
  await tap(env.wk, "mouse", ...(await pictureAt(0.5, 0.5)));
  assert.equal(await env.wk.executeScript(() => document.activeElement.id), "screen");
  await env.wk.actions().sendKeys("ab", Key.BACK_SPACE, Key.ARROW_LEFT, Key.ENTER, Key.ESCAPE, "z").perform();
  const typed = () => idbAfter(n).filter((c) => c[1] === "text" || c[1] === "key");
  await waitFor(() => typed().length >= 4 && typed().some((c) => c[2] === "40"), { what: "the keys at the device" });
  await find("#txt").click();
  await env.wk.actions().sendKeys(Key.BACK_SPACE, Key.TAB).perform();
  await waitFor(() => typed().filter((c) => c[1] === "key").length >= 5, { what: "the text field's keys" });
  const joined = [];
  for (const [, kind, value] of typed()) {
    if (kind === "text" && joined.at(-1)?.[0] === "text") joined.at(-1)[1] += value;
    else joined.push([kind, value]);
  }
  assert.deepEqual(joined, [["text", "ab"], ["key", "42"], ["key", "80"], ["key", "40"], ["key", "42"], ["key", "43"]]);
});

test("choosing a quality reaches /config", opts, async () => {
  try {
    await find('#q option[value="saver"]').click();
    await waitFor(async () => (await env.vistrel.config()).fps === 3, { what: "the saver preset" });
  } finally {
    await find('#q option[value="high"]').click();
    await waitFor(async () => (await env.vistrel.config()).fps === 30, { what: "the high preset again" });
  }
});

test("the bar is exactly its height below the picture, and the select is the page's own", opts, async () => {
  const got = await env.wk.executeScript(() => {
    const rect = (id) => document.getElementById(id).getBoundingClientRect();
    const q = getComputedStyle(document.getElementById("q"));
    return { bar: rect("bar"), screen: rect("screen"), innerHeight, q: [q.appearance ?? q.webkitAppearance, q.backgroundColor, q.color] };
  });
  assert.ok(got.bar.top >= got.screen.bottom - 0.01, `bar top ${got.bar.top}, picture bottom ${got.screen.bottom}`);
  assert.equal(got.bar.height, 52);
  assert.equal(got.bar.bottom, got.innerHeight);
  assert.deepEqual(got.q, ["none", "rgb(28, 37, 48)", "rgb(230, 237, 243)"]);
});

test("a phone-sized screenshot is saved for a person to look at", opts, async () => {
  const png = Buffer.from(await env.wk.takeScreenshot(), "base64");
  assert.deepEqual([...png.subarray(1, 4)].map((c) => String.fromCharCode(c)).join(""), "PNG");
  const path = join(BUILD, "webkit-page.png");
  writeFileSync(path, png);
  console.log(`# WebKit screenshot: ${path}`);
});

// WebKitGTK plays H.264 through GStreamer, with Debian's gstreamer1.0-libav: there the page shows
// /video and its pictures advance; without it, MediaSource refuses the codec and the long poll
// shows the screen.
test("the video where GStreamer decodes H.264, else the long poll", opts, async () => {
  const libav = ["/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"]
    .some((d) => existsSync(join(d, "gstreamer-1.0", "libgstlibav.so")));
  try {
    await env.wk.get(env.vistrel.url + "/?video=auto");
    const videoState = () => env.wk.executeScript(() => {
      const v = document.getElementById("video");
      return { state: v.dataset.state, fallback: v.dataset.fallback ?? null, time: v.currentTime,
        src: document.getElementById("screen").src };
    });
    if (libav) {
      await waitFor(async () => (await videoState()).state === "playing", { timeoutMs: 30000, what: "the video to play" });
      const t0 = (await videoState()).time;
      // devsim's clock changes the screen every second.
      await waitFor(async () => (await videoState()).time > t0 + 0.02, { timeoutMs: 15000, what: "the video to go on" });
      assert.equal((await videoState()).fallback, null);
    } else {
      await waitFor(async () => (await videoState()).fallback, { timeoutMs: 30000, what: "the fallback" });
      const first = (await videoState()).src;
      await waitFor(async () => (await videoState()).src !== first, { timeoutMs: 15000, what: "JPEG pictures" });
    }
  } finally {
    await env.wk.get(env.vistrel.url + "/?video=off");
  }
});
