// The quality selector: choosing, remembering and the initial preset of a new page.
import { beforeEach, test } from "node:test";
import assert from "node:assert/strict";
import { newContext, sharedSuite, waitFor } from "./harness.mjs";

const suite = sharedSuite();
// The preset is server-wide: every case starts from "high".
beforeEach(() => suite.vistrel.config("?preset=high"));

const presetAsked = (req) => {
  const u = new URL(req.url());
  return u.pathname === "/config" && u.searchParams.has("preset") ? u.searchParams.get("preset") : null;
};

// Opens the page with `stored` in local storage (when given) and returns it with the presets it
// asked the server for, once its start-up requests have been answered.
async function openPage({ stored, query = "", connection } = {}) {
  const ctx = await newContext(suite.browser, connection ? { connection } : {});
  if (stored) await ctx.addInitScript((s) => localStorage.setItem("vistrel.preset", s), stored);
  const page = await ctx.newPage();
  const asked = [];
  page.on("request", (r) => { const p = presetAsked(r); if (p !== null) asked.push(p); });
  const plain = page.waitForResponse((r) => new URL(r.url()).pathname === "/config" && !presetAsked(r.request()));
  await page.goto(suite.vistrel.url + "/" + query);
  await (await plain).finished();
  await page.waitForTimeout(500);  // the initial preset goes out after the plain /config answer
  return { page, asked, stored: () => page.evaluate(() => localStorage.getItem("vistrel.preset")) };
}

test("choosing a preset applies it on the server and remembers it", async () => {
  const { page, asked, stored } = await openPage();
  assert.deepEqual(asked, []);
  const applied = page.waitForResponse((r) => presetAsked(r.request()) === "saver");
  await page.selectOption("#q", "saver");
  await applied;
  assert.deepEqual(asked, ["saver"]);
  assert.equal(await stored(), "saver");
  assert.equal((await suite.vistrel.config()).fps, 3);
  // The picture now comes at the saver width.
  await page.waitForFunction(() => document.getElementById("screen").naturalWidth === 400, null,
    { timeout: 30000 });
  await page.context().close();
});

test("the initial preset: stored name, then ?preset=, then a slow connection; high is not sent", async () => {
  const cases = [
    { name: "stored wins over the URL", stored: "balanced", query: "?preset=saver", shown: "balanced", sent: ["balanced"], fps: 6 },
    { name: "URL alone is applied, not stored", query: "?preset=saver", shown: "saver", sent: ["saver"], fps: 3 },
    { name: "stored high is not sent", stored: "high", query: "?preset=saver", shown: "high", sent: [], fps: 30 },
    { name: "URL high is not sent", query: "?preset=high", shown: "high", sent: [], fps: 30 },
    { name: "cellular", connection: { type: "cellular", effectiveType: "4g", saveData: false }, shown: "saver", sent: ["saver"], fps: 3 },
    { name: "data saving", connection: { type: "wifi", effectiveType: "4g", saveData: true }, shown: "saver", sent: ["saver"], fps: 3 },
    { name: "3g", connection: { type: "wifi", effectiveType: "3g", saveData: false }, shown: "saver", sent: ["saver"], fps: 3 },
    { name: "fast connection", shown: "high", sent: [], fps: 30 },
    { name: "URL wins over the connection", query: "?preset=balanced", connection: { type: "cellular", effectiveType: "2g" }, shown: "balanced", sent: ["balanced"], fps: 6 },
  ];
  for (const c of cases) {
    await suite.vistrel.config("?preset=high");
    const { page, asked, stored } = await openPage(c);
    await waitFor(() => asked.length >= c.sent.length, { what: `${c.name}: preset request` });
    assert.deepEqual(asked, c.sent, c.name);
    assert.equal(await page.locator("#q").inputValue(), c.shown, c.name);
    await waitFor(async () => (await suite.vistrel.config()).fps === c.fps, { what: `${c.name}: fps ${c.fps}` });
    assert.equal(await stored(), c.stored ?? null, `${c.name}: storage unchanged`);
    await page.context().close();
  }
});
