// The page of a vistrel started with an access token, in Chromium and in WebKit: opened from the
// link with the token it streams and taps on the cookie the server set, shows its address
// without the token (other parameters kept), and its scripts cannot read the secret; a browser
// without the link gets the 401 page.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { Device, launchBrowser, newContext, pictureToViewport, startVistrel, touchscreen, waitFor, waitForPicture } from "./harness.mjs";
import { startWebKit, tap, webkitMissing } from "./webkit.mjs";

const SECRET = "Browser-Token_7.x~";
const env = {};

before(async () => {
  env.dev = new Device();
  env.vistrel = await startVistrel(env.dev, { args: ["-token", SECRET] });
  env.browser = await launchBrowser();
});

after(async () => {
  await env.browser?.close();
  await env.vistrel?.stop();
  env.dev?.remove();
});

const link = () => `${env.vistrel.url}/?preset=high&token=${SECRET}#top`;
const tapsAfter = (n) => env.dev.idbCommands().slice(n).map((c) => c.argv).filter((a) => a[1] === "tap");

// What the page itself sees of its address, its cookies and its pictures.
function seen() {
  return { href: location.href, search: location.search, hash: location.hash, cookie: document.cookie,
    src: document.getElementById("screen").src };
}

test("Chromium: the link's page streams, taps and keeps the token out of its address", async () => {
  const ctx = await newContext(env.browser);
  const page = await ctx.newPage();
  await page.goto(link());
  await waitForPicture(page);
  const pictures = new Set();
  await waitFor(async () => {
    pictures.add((await page.evaluate(seen)).src);
    return pictures.size >= 3;
  }, { timeoutMs: 20000, intervalMs: 100, what: "three different frames" });

  const n = env.dev.idbCommands().length;
  const [x, y] = await page.evaluate(pictureToViewport, [0.5, 0.5]);
  await (await touchscreen(page)).tap(x, y);
  await waitFor(() => tapsAfter(n).length === 1, { what: "the tap through idb" });

  const got = await page.evaluate(seen);
  assert.equal(got.href, `${env.vistrel.url}/?preset=high#top`);
  assert.equal(got.cookie, "", "the page's scripts see the token's cookie");
  const [cookie] = await ctx.cookies();
  assert.deepEqual([cookie.value, cookie.httpOnly, cookie.sameSite, cookie.path], [SECRET, true, "Strict", "/"]);
  // A reload of the tokenless address goes on with the cookie.
  await page.reload();
  await waitForPicture(page);
  await ctx.close();
});

test("Chromium: without the link, the 401 page and nothing else", async () => {
  const ctx = await newContext(env.browser);
  const page = await ctx.newPage();
  const reply = await page.goto(env.vistrel.url + "/");
  assert.equal(reply.status(), 401);
  assert.match(await page.innerText("body"), /Open the link that vistrel printed when it started/);
  const frame = await page.evaluate(async () => (await fetch("/frame")).status);
  assert.equal(frame, 401);
  await ctx.close();
});

const missing = webkitMissing();
if (missing) console.log(`# WebKit token test skipped: ${missing}`);

test("WebKit: the link's page streams, taps and keeps the token out of its address", { skip: missing ?? false }, async () => {
  const wk = await startWebKit();
  try {
    await wk.manage().window().setRect({ width: 390, height: 844 });
    await wk.get(link());
    const pictures = new Set();
    await waitFor(async () => {
      const s = await wk.executeScript(seen);
      if (s.src && (await wk.executeScript(() => document.getElementById("screen").naturalWidth > 0))) pictures.add(s.src);
      return pictures.size >= 3;
    }, { timeoutMs: 30000, intervalMs: 100, what: "three different frames" });

    const n = env.dev.idbCommands().length;
    const [x, y] = await wk.executeScript(pictureToViewport, [0.5, 0.5]);
    await tap(wk, "mouse", x, y);
    await waitFor(() => tapsAfter(n).length === 1, { what: "the click's tap through idb" });

    const got = await wk.executeScript(seen);
    assert.equal(got.href, `${env.vistrel.url}/?preset=high#top`);
    assert.equal(got.cookie, "", "the page's scripts see the token's cookie");
  } finally {
    await wk.quit();
  }
});
