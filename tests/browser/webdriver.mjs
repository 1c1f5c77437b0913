// A small W3C WebDriver client for WebKitGTK: WebKitWebDriver driving MiniBrowser on the X
// display in DISPLAY (scripts/test starts an Xvfb of its own). webkitMissing() says why WebKit
// cannot run here (no driver, no browser, no display), or returns null.
import { spawn } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { delimiter, join } from "node:path";

import { freePort } from "./harness.mjs";

const onPath = (name) => (process.env.PATH || "").split(delimiter).some((d) => d && existsSync(join(d, name)));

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

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// Starts the driver and one MiniBrowser session; close() ends both.
export async function startWebKit() {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  driver.stderr.setEncoding("utf8");
  driver.stderr.on("data", (s) => { log += s; });
  const exited = new Promise((r) => driver.on("exit", r));
  const base = `http://127.0.0.1:${port}`;

  async function call(method, path, body) {
    const r = await fetch(base + path, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await r.json();
    if (!r.ok) throw new Error(`WebDriver ${method} ${path}: ${reply.value?.error}: ${reply.value?.message}`);
    return reply.value;
  }

  const end = Date.now() + 20000;
  for (;;) {
    try {
      if ((await call("GET", "/status")).ready) break;
    } catch (e) {
      if (Date.now() > end || driver.exitCode !== null) {
        driver.kill("SIGKILL");
        throw new Error(`WebKitWebDriver did not start: ${e.message}\n${log}`);
      }
    }
    await new Promise((r) => setTimeout(r, 100));
  }

  let session;
  try {
    session = await call("POST", "/session", {
      capabilities: { alwaysMatch: {
        browserName: "MiniBrowser",
        "webkitgtk:browserOptions": { binary: miniBrowser(), args: ["--automation"] },
      } },
    });
  } catch (e) {
    driver.kill("SIGKILL");
    throw e;
  }
  const s = `/session/${session.sessionId}`;

  const wk = {
    go: (url) => call("POST", `${s}/url`, { url }),
    // Runs `fn` (a function, sent as source) in the page with the arguments; returns its value.
    exec: (fn, ...args) => call("POST", `${s}/execute/sync`, { script: `return (${fn}).apply(null, arguments)`, args }),
    find: async (css) => (await call("POST", `${s}/element`, { using: "css selector", value: css }))[ELEMENT],
    click: (el) => call("POST", `${s}/element/${el}/click`, {}),
    type: (el, text) => call("POST", `${s}/element/${el}/value`, { text }),
    // One press and release of a pointer of `type` ("mouse", "touch") at viewport point (x, y).
    tap: (type, x, y) => call("POST", `${s}/actions`, { actions: [{
      type: "pointer", id: `${type}1`, parameters: { pointerType: type },
      actions: [
        { type: "pointerMove", x: Math.round(x), y: Math.round(y), origin: "viewport" },
        { type: "pointerDown", button: 0 },
        { type: "pointerUp", button: 0 },
      ],
    }] }).then(() => call("DELETE", `${s}/actions`)),
    // Presses and releases each character of `text` in turn (WebDriver's key codes for named
    // keys: "\uE003" Backspace, "\uE004" Tab, "\uE007" Enter, "\uE00C" Escape, "\uE012" Left),
    // sent to whatever has the focus.
    keys: (text) => call("POST", `${s}/actions`, { actions: [{
      type: "key", id: "keyboard1",
      actions: [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]),
    }] }).then(() => call("DELETE", `${s}/actions`)),
    setWindow: (width, height) => call("POST", `${s}/window/rect`, { width, height }),
    screenshot: async () => Buffer.from(await call("GET", `${s}/screenshot`), "base64"),
    async close() {
      try {
        await call("DELETE", s);
      } finally {
        driver.kill("SIGKILL");
        await exited;
      }
    },
  };
  return wk;
}
