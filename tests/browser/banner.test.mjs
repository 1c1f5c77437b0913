// The warning banner that tells the user touch input is off because idb is missing.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { BUILD, Device, launchBrowser, newContext, startVistrel, waitForPicture } from "./harness.mjs";

let dev, browser;
before(async () => {
  dev = new Device();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  dev?.remove();
});

// Opens the page and returns it once its /config question has been answered and handled.
async function openPage(vistrel, options) {
  const ctx = await newContext(browser, options);
  const page = await ctx.newPage();
  const answered = page.waitForResponse((r) => new URL(r.url()).pathname === "/config");
  await page.goto(vistrel.url + "/");
  await (await answered).finished();
  await page.waitForTimeout(200);
  return page;
}

test("without idb the banner explains why and the picture still shows", async () => {
  const vistrel = await startVistrel(dev, { idb: "/nonexistent/idb" });
  try {
    const page = await openPage(vistrel, { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3 });
    const warn = page.locator("#idbwarn");
    await warn.waitFor({ state: "visible", timeout: 20000 });
    assert.equal(await warn.innerText(),
      "Touch input is off — idb isn’t installed on your PC. Install it (brew install idb-companion " +
      "and pipx install fb-idb), then reopen this stream. You can still view the screen.");
    assert.equal(await warn.locator("b").innerText(), "idb");
    assert.deepEqual(await warn.locator("code").allInnerTexts(),
      ["brew install idb-companion", "pipx install fb-idb"]);
    await waitForPicture(page);
    await page.screenshot({ path: join(BUILD, "page-phone-no-idb.png") });
    await page.context().close();
  } finally {
    await vistrel.stop();
  }
});

test("with idb the banner stays hidden", async () => {
  const vistrel = await startVistrel(dev);
  try {
    const page = await openPage(vistrel);
    assert.equal(await page.locator("#idbwarn").isVisible(), false);
    await page.context().close();
  } finally {
    await vistrel.stop();
  }
});
