// WebKitGTK for the browser tests: MiniBrowser under WebKitWebDriver on the X display in DISPLAY
// (scripts/test starts an Xvfb of its own), driven through selenium-webdriver. webkitMissing()
// says why WebKit cannot run here (no driver, no browser, no display), or returns null.
import { existsSync, readdirSync } from "node:fs";
import { delimiter, join } from "node:path";

import { WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";
import { Origin, Pointer } from "selenium-webdriver/lib/input.js";
import { DriverService } from "selenium-webdriver/remote/index.js";

const onPath = (name) =>
  (process.env.PATH || "").split(delimiter).some((d) => d && existsSync(join(d, name)));

// MiniBrowser lives in the WebKitGTK library folder (Debian: /usr/lib/<triplet>/webkit2gtk-4.1).
function miniBrowser() {
  if (process.env.WEBKIT_MINIBROWSER) return process.env.WEBKIT_MINIBROWSER;
  for (const root of ["/usr/lib", "/usr/libexec", "/usr/local/lib"]) {
    if (!existsSync(root)) continue;
    const dirs = [root, ...readdirSync(root).map((d) => join(root, d))];
    for (const d of dirs) {
      for (const api of ["webkit2gtk-4.1", "webkit2gtk-4.0", "webkitgtk-6.0"]) {
        const p = join(d, api, "MiniBrowser");
        if (existsSync(p)) return p;
      }
    }
  }
  return null;
}

export function webkitMissing() {
  if (!onPath("WebKitWebDriver")) return "WebKitWebDriver not found (Debian: webkit2gtk-driver)";
  if (!miniBrowser()) return "MiniBrowser not found (Debian: libwebkit2gtk-4.1-0)";
  if (!process.env.DISPLAY) return "no X display (DISPLAY is unset; scripts/test starts Xvfb)";
  return null;
}

// Starts WebKitWebDriver on a free loopback port and one MiniBrowser session in it. The driver's
// quit() ends the session and then the driver, also when the session fails to start.
export async function startWebKit() {
  // The builder picks the free port and passes it as --port=N, WebKitWebDriver's own flag; the
  // loopback address is where WebKitWebDriver listens by default. It prints only its errors, which
  // go to the test's output.
  const service = new DriverService.Builder("WebKitWebDriver").setLoopback(true)
    .setStdio(["ignore", "ignore", "inherit"]).build();
  let url;
  try {
    url = await service.start(20000);
  } catch (e) {
    await service.kill();
    throw new Error(`WebKitWebDriver did not start: ${e.message}`);
  }
  const driver = WebDriver.createSession(new Executor(new HttpClient(url)), {
    browserName: "MiniBrowser",
    "webkitgtk:browserOptions": { binary: miniBrowser(), args: ["--automation"] },
  }, () => service.kill());
  await driver.getSession();
  return driver;
}

// One press and release of a pointer of `type` ("mouse", "touch", "pen") at viewport point
// (x, y), at once (no move in between), then the input state is released.
export async function tap(driver, type, x, y) {
  const pointer = new Pointer(`${type}1`, type);
  await driver.actions().insert(pointer,
    pointer.move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT, duration: 0 }),
    pointer.press(), pointer.release()).perform();
  await driver.actions().clear();
}
