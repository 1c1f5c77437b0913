"use strict";
// Opened from the link with the access token, the page keeps it out of the address bar, the
// history and bookmarks: the server's reply set a cookie that carries it for every later request.
if (new URLSearchParams(location.search).has("token")) {
  const tokenless = new URL(location.href);
  tokenless.searchParams.delete("token");
  history.replaceState(history.state, "", tokenless.pathname + tokenless.search + tokenless.hash);
}
(() => {
  // The server fills in its poll interval (__POLL_MS__ ms) for each request. Frame pacing does
  // not use it: the long poll on /frame waits for each new frame, so it paces itself.
  void __POLL_MS__;

  const PRESET_KEY = "vistrel.preset";
  const screen = document.getElementById("screen");
  const warn = document.getElementById("idbwarn");
  const home = document.getElementById("home");
  const quality = document.getElementById("q");
  const txt = document.getElementById("txt");
  const more = document.getElementById("more");
  const panel = document.getElementById("panel");
  const keyhint = document.getElementById("keyhint");
  const offline = document.getElementById("offline");

  let url = null;
  let etag = null;
  let paused = false;
  let running = false;
  let active = false;
  let lastMove = 0;
  let pointer = null;   // the id of the pointer being followed
  let lastPoint = null; // where it was last seen, for a cancel, which carries no position
  let picW = 0;
  let picH = 0;

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const clamp = (v) => Math.min(1, Math.max(0, v));

  // Resolves when the server has answered, or failed to: a lost input is not retried.
  function post(body) {
    return fetch("/input", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    }).catch(() => {});
  }

  // Embedded iOS web views do not render multipart JPEG in an <img>, so frames come one per
  // request: the server holds a request naming the newest ETag until a newer frame exists.
  // The next request goes out as soon as a reply's headers name its ETag, while its body still
  // arrives and its picture decodes, so the link is never idle for a round trip per frame: one
  // request waits for the next frame while at most one more is read.
  //
  // On a slow link that is not enough: each reply's headers come a round trip after its request,
  // and when a frame's body takes less than that to read, the link idles for the rest. When the
  // last two replies were new frames that the server had at once (it says how long it held a
  // request), each after a round trip longer than SLOW_LINK_MS and longer than its body took,
  // the screen changes faster than the link goes round, and one more request goes out once a
  // reply's body is read, so that replies overlap. A reply that was held (a still or slow
  // screen), that repeats the frame just shown, or whose body took longer than the round trip
  // (the link is full) ends that: the extra request would only fetch the same frame twice, or
  // make every frame wait behind another.
  const SLOW_LINK_MS = 100;
  let quick = 0; // such replies in a row

  async function ask() {
    const headers = etag ? { "If-None-Match": etag } : {};
    const sent = performance.now();
    const reply = await frameFetch("/frame", { cache: "no-store", headers }).catch(() => null);
    const hold = /hold;dur=(\d+)/.exec(reply?.headers.get("Server-Timing") || "");
    // No hold reported counts as held.
    return { reply, atOnce: hold !== null && Number(hold[1]) === 0, round: performance.now() - sent };
  }

  const ahead = []; // requests asked for while the last reply is read, oldest first

  // One request ahead, or two while the link is the slower part.
  function askAhead() {
    if (!paused && ahead.length < (quick >= 2 ? 2 : 1)) ahead.push(ask());
  }

  // A hidden page asks for nothing more, and reads the replies to requests already asked.
  async function pump() {
    if (running) return;
    running = true;
    while (!paused || ahead.length) {
      const { reply, atOnce, round } = await (ahead.shift() || ask());
      if (!reply) {
        quick = 0;
        await sleep(500);
        continue;
      }
      if (reply.status !== 200) {
        quick = 0;
        // A 304 ends a quiet wait: ask again at once. Anything else (no frame yet, a link whose
        // token is no longer the server's) would come back as fast as it is asked for.
        if (reply.status !== 304) await sleep(250);
        continue;
      }
      const tag = reply.headers.get("ETag");
      const repeat = tag === etag;
      if (repeat || !atOnce) quick = 0;
      etag = tag;
      askAhead();
      const headersAt = performance.now();
      try {
        const blob = await reply.blob();
        if (!repeat) display(blob);
      } catch (e) {
        quick = 0;
        await sleep(500);
        continue;
      }
      const read = performance.now() - headersAt;
      quick = !repeat && atOnce && round > SLOW_LINK_MS && round > read ? quick + 1 : 0;
      askAhead();
    }
    running = false;
  }

  // Each picture is set once the one before it has loaded, and a newer frame that arrives
  // meanwhile replaces one still waiting. Decoded asynchronously, off the main thread, a picture
  // never holds up the page's own work (the requests above, touches); the engine keeps showing
  // the last picture until the next one is decoded for the screen. (decode() would decode each
  // picture once more, at its own size, before that.)
  screen.decoding = "async";
  let waiting = null;
  let loading = false;

  function settled() {
    return new Promise((resolve) => {
      const done = () => {
        screen.removeEventListener("load", done);
        screen.removeEventListener("error", done);
        resolve();
      };
      screen.addEventListener("load", done);
      screen.addEventListener("error", done);
    });
  }

  async function display(blob) {
    waiting = blob;
    if (loading) return;
    loading = true;
    while (waiting) {
      const next = URL.createObjectURL(waiting);
      waiting = null;
      const done = settled();
      screen.src = next;
      await done;
      if (url) URL.revokeObjectURL(url);
      url = next;
    }
    loading = false;
  }

  function applyPreset(name, remember) {
    fetch("/config?preset=" + encodeURIComponent(name))
      .then(() => {
        // The next frame request then gets the current frame at once, in the new quality.
        etag = null;
      })
      .catch(() => {});
    if (remember) {
      try {
        localStorage.setItem(PRESET_KEY, name);
      } catch (e) {}
    }
  }

  function slowConnection() {
    const c = navigator.connection;
    if (!c) return false;
    return c.type === "cellular" || c.saveData === true ||
      ["slow-2g", "2g", "3g"].includes(c.effectiveType);
  }

  function initQuality() {
    let name = null;
    try {
      name = localStorage.getItem(PRESET_KEY);
    } catch (e) {}
    if (!name) name = new URLSearchParams(location.search).get("preset");
    if (!name && slowConnection()) name = "saver";
    // The preset is server-wide; "high" at load is not re-sent, so a page opening later does
    // not switch other viewers back.
    if (name && name !== quality.value) {
      quality.value = name;
      applyPreset(name, false);
    }
  }

  function checkIdb() {
    return fetch("/config")
      .then((reply) => reply.json())
      .then((cfg) => {
        if (cfg.idb === 0) warn.style.display = "block";
      })
      .catch(() => {});
  }

  // Where the picture is shown in the viewport: object-fit: contain letterboxes it inside the
  // element's box.
  function shownPicture() {
    const box = screen.getBoundingClientRect();
    // On video the shown picture is the coded one, whose padding (the right column, the
    // bottom row) is no part of the screen.
    const g = videoGeometry();
    const pw = g ? g.codedW : picW || box.width;
    const ph = g ? g.codedH : picH || box.height;
    const ratio = pw / ph;
    let w, h;
    if (box.width / box.height > ratio) {
      h = box.height;
      w = h * ratio;
    } else {
      w = box.width;
      h = w / ratio;
    }
    const left = box.left + (box.width - w) / 2;
    const top = box.top + (box.height - h) / 2;
    // The screen's own part of it: on video the padding lies beyond its right and bottom edges.
    if (g) return { left, top, w: w * g.pictureW / g.codedW, h: h * g.pictureH / g.codedH };
    return { left, top, w, h };
  }

  // Maps a touch to the shown picture, 0..1 inside it; points on the black bars fall outside
  // 0..1.
  function pictureAt(t) {
    const { left, top, w, h } = shownPicture();
    return { x: (t.clientX - left) / w, y: (t.clientY - top) / h };
  }

  // ---- Gesture events, numbered ----
  // Each gesture event carries a number that rises with every one the page sends, so that the
  // server can drop one that reaches it after a later one (requests travel side by side, and a
  // lift may overtake the move before it). It starts from the clock, so that a page loaded
  // again numbers on above the page before it.
  let gestureSeq = Date.now();
  function postGesture(action, p) {
    gestureSeq += 1;
    return post({ action, x: p.x, y: p.y, seq: gestureSeq });
  }
  // ---- end of gesture events ----

  // Moves and lifts that leave the picture stay on its edge.
  function norm(t) {
    const p = pictureAt(t);
    return { x: clamp(p.x), y: clamp(p.y) };
  }

  // A press on the black bars is not a press on the device's edge.
  function onPicture(t) {
    const p = pictureAt(t);
    return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
  }

  function touchDown(e) {
    e.preventDefault();
    if (active || !onPicture(e.touches[0])) return;
    const p = norm(e.touches[0]);
    active = true;
    lastMove = 0;
    postGesture("down", p);
  }

  function touchMove(e) {
    e.preventDefault();
    if (!active) return;
    const now = performance.now();
    if (now - lastMove < 33) return;
    lastMove = now;
    const p = norm(e.touches[0]);
    postGesture("move", p);
  }

  function touchUp(e) {
    e.preventDefault();
    if (!active) return;
    active = false;
    const t = e.changedTouches[0];
    const p = t ? norm(t) : { x: 0, y: 0 };
    postGesture("up", p);
  }

  // Pointer Events take touch, mouse and pen alike; one pointer is followed at a time, a mouse
  // only with its main button. Capturing it keeps its moves and lift coming when it leaves the
  // picture. A press while a gesture is on ends that one first: its lift was lost (WebKitGTK
  // loses a pen's pointerup), and waiting for it would ignore every later press.
  function pointerDown(e) {
    if (e.button !== 0) return;
    if (active) endGesture();
    if (!onPicture(e)) {
      // A click beside the picture is a click elsewhere: it ends the keyboard mode too (and
      // the prevented default keeps the browser from focusing the picture again).
      e.preventDefault();
      screen.blur();
      return;
    }
    e.preventDefault();
    // A click on the picture sends the keyboard there (preventing the press's default keeps the
    // browser from focusing it); a finger does not, phones have no keys to send.
    if (e.pointerType !== "touch") screen.focus({ preventScroll: true });
    pointer = e.pointerId;
    try {
      screen.setPointerCapture(pointer);
    } catch (err) {}
    const p = norm(e);
    active = true;
    lastMove = 0;
    lastPoint = p;
    armStale();
    postGesture("down", p);
  }

  function pointerMove(e) {
    if (!active || e.pointerId !== pointer) return;
    e.preventDefault();
    const p = norm(e);
    lastPoint = p;
    armStale();
    const now = performance.now();
    if (now - lastMove < 33) return;
    lastMove = now;
    postGesture("move", p);
  }

  function pointerUp(e) {
    if (!active || e.pointerId !== pointer) return;
    e.preventDefault();
    if (e.type === "pointercancel") {
      endGesture();
      return;
    }
    const p = norm(e);
    lastPoint = p;
    endGesture();
  }

  // Ends the gesture being followed with a lift where its pointer was last seen.
  function endGesture() {
    if (!active) return;
    active = false;
    pointer = null;
    clearTimeout(staleTimer);
    postGesture("up", lastPoint);
  }

  // A gesture whose pointer has said nothing for this long lost its lift (a pointer that
  // stopped reporting); it is ended rather than left holding the device's finger down.
  const STALE_MS = 6000;
  let staleTimer = null;
  function armStale() {
    clearTimeout(staleTimer);
    staleTimer = setTimeout(endGesture, STALE_MS);
  }

  // Chromium reports a natural size of 0 while the next frame's object URL loads, so the size
  // is taken from each picture once it has loaded.
  screen.addEventListener("load", () => {
    picW = screen.naturalWidth;
    picH = screen.naturalHeight;
  });

  const own = { passive: false };
  if (window.PointerEvent) {
    screen.addEventListener("pointerdown", pointerDown, own);
    screen.addEventListener("pointermove", pointerMove, own);
    screen.addEventListener("pointerup", pointerUp, own);
    screen.addEventListener("pointercancel", pointerUp, own);
    // Capture taken away before the lift (the pointer's lift comes before its own release).
    screen.addEventListener("lostpointercapture", (e) => {
      if (e.pointerId === pointer) endGesture();
    });
    // Touches still arrive as touch events too: they only keep the browser from scrolling,
    // zooming and making mouse events of them, and are never posted a second time.
    const keep = (e) => e.preventDefault();
    for (const type of ["touchstart", "touchmove", "touchend", "touchcancel"])
      screen.addEventListener(type, keep, own);
    screen.addEventListener("dragstart", keep);
  } else {
    // Browsers without Pointer Events (iOS before 13) have touch events only.
    screen.addEventListener("touchstart", touchDown, own);
    screen.addEventListener("touchmove", touchMove, own);
    screen.addEventListener("touchend", touchUp, own);
    screen.addEventListener("touchcancel", touchUp, own);
  }

  home.addEventListener("click", () => sendInOrder({ action: "button", button: "home" }));

  txt.addEventListener("keydown", (e) => {
    if (e.isComposing) return;  // Enter that ends an input method's composition
    if (e.key !== "Enter") {
      fieldKey(e);
      return;
    }
    if (txt.value !== "") sendInOrder({ action: "text", text: txt.value });
    txt.value = "";
  });

  quality.addEventListener("change", () => applyPreset(quality.value, true));

  document.addEventListener("visibilitychange", () => {
    paused = document.hidden || videoShown;
    // A loop whose request is still outstanding carries on; pump() returns at once then.
    if (!paused) pump();
  });

  // ---- Keys, the "⋯" panel and the link to the server ----

  // The keys that go to the device by name; other keys that make one character go as text.
  const NAMED_KEYS = {
    Enter: "return", Backspace: "delete", Delete: "delete", Tab: "tab", Escape: "escape",
    ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right",
  };

  // Typed keys, texts and the bar's and panel's buttons reach the device in the order they were
  // given (a line sent, then Home): the server runs requests side by side, so each is sent once
  // the one before it has been answered, and characters typed meanwhile travel together as one
  // text. Touches go at once: a gesture's moves cannot wait a round trip each.
  const typed = [];
  let typing = false;
  function sendInOrder(body) {
    const last = typed[typed.length - 1];
    if (body.action === "text" && last && last.action === "text") last.text += body.text;
    else typed.push(body);
    if (!typing) drainTyped();
  }

  async function drainTyped() {
    typing = true;
    while (typed.length) {
      await post(typed.shift());
    }
    typing = false;
  }

  // In an empty text field, Delete, the arrows and Tab edit what is in the device instead.
  const FIELD_KEYS = ["Backspace", "Delete", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Tab"];
  function fieldKey(e) {
    if (txt.value !== "" || !FIELD_KEYS.includes(e.key)) return;
    if (e.shiftKey || e.ctrlKey || e.metaKey || e.altKey) return;  // Shift+Tab still leaves
    e.preventDefault();
    sendInOrder({ action: "key", key: NAMED_KEYS[e.key] });
  }

  // While the picture has the keyboard focus, keys go to the device, until Escape or a click
  // elsewhere. Shortcuts (Ctrl, ⌘) stay the browser's; AltGr (Ctrl+Alt) and Option make text.
  function keyboardMode(on) {
    screen.classList.toggle("keys", on);
    keyhint.hidden = !on;
  }
  screen.addEventListener("focus", () => keyboardMode(true));
  screen.addEventListener("blur", () => keyboardMode(false));
  screen.addEventListener("keydown", (e) => {
    if (e.isComposing || e.metaKey || (e.ctrlKey && !e.altKey)) return;
    const named = NAMED_KEYS[e.key];
    const printable = [...e.key].length === 1;
    if (!named && !printable) return;  // F-keys, Shift alone...: the browser's
    e.preventDefault();
    if (e.key === "Escape") screen.blur();
    else if (named) sendInOrder({ action: "key", key: named });
    else sendInOrder({ action: "text", text: e.key });
  });

  // The "⋯" panel: more buttons, and two small forms. It opens with the focus on its first
  // button and closes after an action, on Escape, or on a press outside it.
  const urlForm = document.getElementById("urlform");
  const pasteForm = document.getElementById("pasteform");
  const urlField = document.getElementById("url");
  const pasteField = document.getElementById("pastetext");
  const openUrlButton = document.getElementById("openurl");
  const pasteButton = document.getElementById("paste");

  function showPanel(open) {
    panel.hidden = !open;
    more.setAttribute("aria-expanded", String(open));
    if (open) {
      document.getElementById("lock").focus();
    } else {
      showForm(null);
    }
  }

  // Shows one of the panel's forms (or none), its field focused.
  function showForm(form) {
    for (const [f, button] of [[urlForm, openUrlButton], [pasteForm, pasteButton]]) {
      f.hidden = f !== form;
      button.setAttribute("aria-expanded", String(f === form));
    }
    if (form) form.querySelector("input, textarea").focus();
  }

  function fromPanel(body) {
    sendInOrder(body);
    showPanel(false);
    more.focus();  // the button that had it is hidden now
  }

  // An address typed without a scheme is a web address.
  function withScheme(url) {
    return /^[a-z][a-z0-9+.-]*:/i.test(url) ? url : "https://" + url;
  }

  more.addEventListener("click", () => showPanel(panel.hidden));
  document.getElementById("lock").addEventListener("click", () => fromPanel({ action: "button", button: "lock" }));
  document.getElementById("siri").addEventListener("click", () => fromPanel({ action: "button", button: "siri" }));
  document.getElementById("rotate").addEventListener("click", () => fromPanel({ action: "rotate" }));
  document.getElementById("light").addEventListener("click", () => fromPanel({ action: "appearance", mode: "light" }));
  document.getElementById("dark").addEventListener("click", () => fromPanel({ action: "appearance", mode: "dark" }));
  // The download goes on by itself; the panel just gets out of the way.
  document.getElementById("shot").addEventListener("click", () => setTimeout(() => showPanel(false), 0));
  openUrlButton.addEventListener("click", () => showForm(urlForm.hidden ? urlForm : null));
  pasteButton.addEventListener("click", () => showForm(pasteForm.hidden ? pasteForm : null));
  urlForm.addEventListener("submit", (e) => {
    e.preventDefault();
    const url = urlField.value.trim();
    urlField.value = "";
    if (url) fromPanel({ action: "openurl", url: withScheme(url) });
  });
  pasteForm.addEventListener("submit", (e) => {
    e.preventDefault();
    const text = pasteField.value;
    pasteField.value = "";
    if (text) fromPanel({ action: "paste", text });
  });
  // Enter in the clipboard's text makes a new line; Ctrl or ⌘ with Enter sends it.
  pasteField.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      if (pasteForm.requestSubmit) pasteForm.requestSubmit();
      else pasteForm.dispatchEvent(new Event("submit", { cancelable: true }));
    }
  });
  panel.addEventListener("keydown", (e) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    showPanel(false);
    more.focus();
  });
  document.addEventListener("pointerdown", (e) => {
    if (!panel.hidden && !panel.contains(e.target) && !more.contains(e.target)) showPanel(false);
  }, true);

  // When the server goes away the picture would just freeze: a quiet note says so while
  // frame requests fail (from the second failure in a row, so a single blip shows nothing),
  // until the server answers again.
  let failures = 0;
  async function frameFetch(url, options) {
    try {
      const reply = await fetch(url, options);
      failures = 0;
      offline.hidden = true;
      return reply;
    } catch (e) {
      if (++failures >= 2) offline.hidden = false;
      throw e;
    }
  }

  // ---- Inspect: the accessibility tree over the picture ----

  // While on, the elements of /ui are outlined over the picture, and the one under the pointer
  // says its label and identifier. The outlines lie over the picture and take its presses, and
  // the picture gives up the keyboard, so no touch or key of the picture reaches the device.
  const inspectButton = document.getElementById("inspect");
  const inspector = document.getElementById("inspector");
  const axInfo = document.getElementById("axinfo");
  const AX_REFRESH_MS = 1000;
  let inspecting = false;
  let axElements = [];
  let axAsked = 0;      // when /ui was last asked, for the pace of the refreshes
  let axPending = false;

  function placeInspector() {
    const { left, top, w, h } = shownPicture();
    Object.assign(inspector.style, { left: left + "px", top: top + "px", width: w + "px", height: h + "px" });
  }

  function axName(e) {
    const parts = [e.type || "Element"];
    if (e.label) parts.push("\u201c" + e.label + "\u201d");
    if (e.identifier) parts.push("#" + e.identifier);
    return parts.join(" ");
  }

  function drawTree(elements) {
    axElements = elements;
    inspector.replaceChildren(...elements.map((e) => {
      const box = document.createElement("div");
      box.className = "ax";
      const n = e.norm;
      Object.assign(box.style, { left: n.x * 100 + "%", top: n.y * 100 + "%", width: n.width * 100 + "%", height: n.height * 100 + "%" });
      box.title = axName(e);
      return box;
    }));
  }

  async function askTree() {
    if (axPending || !inspecting) return;
    axPending = true;
    axAsked = performance.now();
    try {
      const reply = await fetch("/ui", { cache: "no-store" });
      if (!reply.ok) throw new Error((await reply.text()).trim() || "HTTP " + reply.status);
      const tree = await reply.json();
      if (inspecting) drawTree(tree.elements);
    } catch (e) {
      if (inspecting) axInfo.textContent = "Inspect: " + e.message;
    }
    axPending = false;
  }

  // The smallest element under the point: a control rather than the screen it sits on.
  function axAt(p) {
    let best = -1;
    axElements.forEach((e, i) => {
      const n = e.norm;
      if (p.x < n.x || p.y < n.y || p.x > n.x + n.width || p.y > n.y + n.height) return;
      if (best < 0 || n.width * n.height < axElements[best].norm.width * axElements[best].norm.height) best = i;
    });
    return best;
  }

  function pointAt(e) {
    const i = axAt(pictureAt(e));
    [...inspector.children].forEach((box, j) => box.classList.toggle("hit", j === i));
    if (i < 0) return;
    const el = axElements[i];
    axInfo.textContent = [el.type, el.label && "label \u201c" + el.label + "\u201d",
      el.identifier && "identifier \u201c" + el.identifier + "\u201d",
      el.value && "value \u201c" + el.value + "\u201d"].filter(Boolean).join(" \u00b7 ");
  }

  function inspect(on) {
    inspecting = on;
    inspectButton.setAttribute("aria-pressed", String(on));
    inspector.hidden = !on;
    axInfo.hidden = !on;
    if (!on) {
      inspector.replaceChildren();
      axElements = [];
      return;
    }
    screen.blur();
    axInfo.textContent = "Inspect: point at an element";
    placeInspector();
    askTree();
  }

  inspectButton.addEventListener("click", () => {
    inspect(!inspecting);
    showPanel(false);
    more.focus();
  });
  for (const type of ["pointermove", "pointerdown"]) inspector.addEventListener(type, pointAt);
  inspector.addEventListener("pointerdown", (e) => e.preventDefault());
  // Keys stay away from the device too: the picture does not keep the focus.
  screen.addEventListener("focus", () => {
    if (inspecting) screen.blur();
  });
  // The tree follows the screen: asked again as new pictures come, at most once a second, as
  // JPEG pictures load or as the video plays on.
  function pictureCame() {
    if (!inspecting) return;
    placeInspector();
    if (performance.now() - axAsked >= AX_REFRESH_MS) askTree();
  }
  screen.addEventListener("load", pictureCame);
  document.getElementById("video").addEventListener("timeupdate", pictureCame);
  window.addEventListener("resize", () => {
    if (inspecting) placeInspector();
  });


  // ---- Video: /video through Media Source Extensions, in the picture's place ----
  //
  // Where the browser's MediaSource (or ManagedMediaSource, as on iPhone Safari) plays the
  // stream's codec, the picture is the video: /video read with fetch, each init segment and each
  // fragment (one picture) appended as soon as it is whole. The long poll stops while the video
  // plays and takes over at once when the codec is refused, on any media error, or when
  // appended pictures stop being shown. Touches still land on the picture underneath, which
  // maps them through the video's size (its padding to even sides left out).
  const VIDEO_KEY = "vistrel.video";
  const video = document.getElementById("video");
  const videoModeButton = document.getElementById("videomode");
  const recordButton = document.getElementById("record");
  const Source = window.ManagedMediaSource || window.MediaSource;
  // Chromium keeps a start-up lag of about two frames for good at rate 1, so it is played a
  // little faster while more than AHEAD_S is buffered; WebKit is left at rate 1, where steering
  // made it worse. More than JUMP_S ahead, it jumps to the newest picture.
  const STEER = /Chrome\//.test(navigator.userAgent);
  const AHEAD_S = 0.035;
  const JUMP_S = 0.1;
  const STALL_MS = 2500;
  const FIRST_PICTURE_MS = 6000;

  let videoMode = "auto";
  let videoShown = false;   // the video is the picture, the long poll rests
  let session = null;       // the current attempt: its fetch, its source and buffer
  let videoRefused = false; // the browser cannot play it: the long poll for this page's life
  let videoFailures = 0;
  let linkFailures = 0;

  const u32 = (b, at) => ((b[at] << 24) >>> 0) + (b[at + 1] << 16) + (b[at + 2] << 8) + b[at + 3];
  const u16 = (b, at) => (b[at] << 8) + b[at + 1];

  // The box of `type` among those in b[from, to), as [start of its body, end].
  function box(b, type, from = 0, to = b.length) {
    for (let at = from; at + 8 <= to;) {
      const size = u32(b, at);
      if (size < 8 || at + size > to) return null;
      if (String.fromCharCode(b[at + 4], b[at + 5], b[at + 6], b[at + 7]) === type) return [at + 8, at + size];
      at += size;
    }
    return null;
  }
  // Down a path of boxes; `skip` bytes of a container's body come before its boxes.
  function path(b, types, range = [0, b.length]) {
    const skip = { stsd: 8, avc1: 78 };
    for (const t of types) {
      if (!range) return null;
      const parent = range;
      range = box(b, t, parent[0], parent[1]);
      if (range && skip[t]) range = [range[0] + skip[t], range[1]];
    }
    return range;
  }

  // What the page needs of an init segment: the codec, the timescale, the coded size and the
  // picture's own.
  function readInit(b) {
    const trak = ["moov", "trak"];
    const tkhd = path(b, [...trak, "tkhd"]);
    const mdhd = path(b, [...trak, "mdia", "mdhd"]);
    const avc1 = path(b, [...trak, "mdia", "minf", "stbl", "stsd", "avc1"]);
    const avcC = avc1 && box(b, "avcC", avc1[0], avc1[1]);
    if (!tkhd || !mdhd || !avcC) return null;
    const hex = (v) => v.toString(16).padStart(2, "0").toUpperCase();
    const c = avcC[0];
    const entry = avc1[0] - 78;
    return {
      mime: `video/mp4; codecs="avc1.${hex(b[c + 1])}${hex(b[c + 2])}${hex(b[c + 3])}"`,
      timescale: u32(b, mdhd[0] + 12),
      codedW: u16(b, entry + 24), codedH: u16(b, entry + 26),
      pictureW: u16(b, tkhd[0] + 76), pictureH: u16(b, tkhd[0] + 80),
    };
  }

  // A fragment's decode time (the tfdt's, in ticks) and its one sample's duration and flags.
  function readFragment(b) {
    const tfdt = path(b, ["moof", "traf", "tfdt"]);
    const trun = path(b, ["moof", "traf", "trun"]);
    if (!tfdt || !trun) return null;
    const v1 = b[tfdt[0]] === 1;
    const time = v1 ? u32(b, tfdt[0] + 4) * 2 ** 32 + u32(b, tfdt[0] + 8) : u32(b, tfdt[0] + 4);
    return { tfdt: tfdt[0], time, duration: u32(b, trun[0] + 12), key: u32(b, trun[0] + 20) === 0x02000000 };
  }

  // Splits the body into whole top-level boxes as they arrive.
  function boxReader() {
    let buf = new Uint8Array(0);
    return (chunk) => {
      const joined = new Uint8Array(buf.length + chunk.length);
      joined.set(buf);
      joined.set(chunk, buf.length);
      buf = joined;
      const out = [];
      let at = 0;
      while (buf.length - at >= 8) {
        const size = u32(buf, at);
        if (size < 8) throw Object.assign(new Error("a broken box"), { kind: "player" });
        if (buf.length - at < size) break;
        out.push({ type: String.fromCharCode(...buf.subarray(at + 4, at + 8)), bytes: buf.slice(at, at + size) });
        at += size;
      }
      buf = buf.slice(at);
      return out;
    };
  }

  // The video's geometry for the touch mapping, while it is the picture: the size of the frame
  // shown (a new size may be appended and not yet shown), and its picture's own size, as the
  // init segment of that coded size said.
  const pictureSizes = new Map(); // "codedW×codedH" → [pictureW, pictureH]
  function videoGeometry() {
    if (!videoShown || !video.videoWidth) return null;
    const codedW = video.videoWidth, codedH = video.videoHeight;
    const [pictureW, pictureH] = pictureSizes.get(`${codedW}x${codedH}`) || [codedW, codedH];
    return { codedW, codedH, pictureW, pictureH };
  }

  // While it starts, the video is laid out but not seen, so that it decodes its first picture
  // behind the picture it is to replace.
  function showVideo(on) {
    video.style.visibility = on ? "visible" : "hidden";
    video.dataset.state = on ? "playing" : session ? "starting" : "off";
    if (videoShown === on) return;
    videoShown = on;
    recordButton.disabled = !on;
    if (!on) endRecording();
    paused = document.hidden || on;
    if (!paused) pump();
  }

  function stopVideo() {
    const s = session;
    session = null;
    if (!s) return;
    s.abort.abort();
    clearInterval(s.timer);
    video.hidden = true;
    video.removeAttribute("src");
    video.load();
    URL.revokeObjectURL(s.url);
  }

  // Back to the long poll at once. A refusal is for good; the player failing is tried again a
  // little later, a few times; the link failing (the server went away, the stream ended) is
  // tried again for as long as it takes, at most every 10 s, as the long poll does.
  const LINK = "link";
  function videoFailed(s, why, kind) {
    if (!s || s !== session) return;
    stopVideo();
    showVideo(false);
    if (kind === "refused") videoRefused = true;
    else if (kind === LINK) setTimeout(startVideo, Math.min(10000, 2000 * ++linkFailures));
    else if (++videoFailures <= 3) setTimeout(startVideo, 2000 * videoFailures);
    video.dataset.fallback = why;
  }

  function startVideo() {
    if (session || videoRefused || videoMode !== "auto" || document.hidden) return;
    if (!Source || !Source.isTypeSupported || !Source.isTypeSupported('video/mp4; codecs="avc1.42E01F"')) {
      videoRefused = true;
      video.dataset.fallback = "codec refused";
      return;
    }
    const source = new Source();
    const s = {
      source, abort: new AbortController(), url: URL.createObjectURL(source), init: null, buffer: null,
      ops: [], next: 0, firstAppendAt: 0, waitingSince: 0, timer: 0,
    };
    session = s;
    video.hidden = false;
    showVideo(false);
    video.src = s.url;
    watchFrames();
    source.addEventListener("sourceopen", () => readVideo(s).catch((e) => videoFailed(s, String(e), e.kind || LINK)), { once: true });
    s.timer = setInterval(() => keepLive(s), 250);
  }

  async function readVideo(s) {
    const reply = await fetch("/video", { cache: "no-store", signal: s.abort.signal });
    if (!reply.ok || !reply.body) throw Object.assign(new Error(`/video answered ${reply.status}`), { kind: "player" });
    linkFailures = 0;
    const reader = reply.body.getReader();
    const split = boxReader();
    let init = [];
    for (;;) {
      const { value, done } = await reader.read();
      if (s !== session) return;
      if (done) throw new Error("/video ended");
      for (const b of split(value)) {
        if (b.type === "ftyp") init = [b.bytes];
        else if (b.type === "moov") takeInit(s, concat([...init, b.bytes]));
        else if (b.type === "moof") s.moof = b.bytes;
        else if (b.type === "mdat" && s.moof) takeFragment(s, concat([s.moof, b.bytes]));
        if (s !== session) return;
      }
    }
  }

  function concat(parts) {
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }

  function takeInit(s, bytes) {
    const init = readInit(bytes);
    if (!init) throw Object.assign(new Error("an init segment without its track"), { kind: "player" });
    if (!Source.isTypeSupported(init.mime)) {
      videoFailed(s, "codec refused", "refused");
      return;
    }
    if (!s.buffer) {
      s.buffer = s.source.addSourceBuffer(init.mime);
      s.buffer.mode = "segments";
      s.buffer.addEventListener("updateend", () => runOps(s));
      s.buffer.addEventListener("error", () => videoFailed(s, "buffer error", "player"));
    } else if (init.mime !== s.init.mime && s.buffer.changeType) {
      s.ops.push({ changeType: init.mime });
    }
    pictureSizes.set(`${init.codedW}x${init.codedH}`, [init.pictureW, init.pictureH]);
    s.ops.push({ init, bytes });
    recordInit(bytes);
    runOps(s);
  }

  function takeFragment(s, bytes) {
    const f = readFragment(bytes);
    if (!f) throw Object.assign(new Error("a fragment without its times"), { kind: "player" });
    s.ops.push({ fragment: f, bytes });
    recordFragment(bytes, f);
    runOps(s);
  }

  // One operation on the buffer at a time, in order. Each picture is placed right after the one
  // before it: a still screen sends nothing, and a gap in the timeline would make the browser
  // wait for a key picture (and leave the player stuck at the gap).
  function runOps(s) {
    const sb = s.buffer;
    if (s !== session || !sb || sb.updating || !s.ops.length) return;
    const op = s.ops.shift();
    try {
      if (op.changeType) {
        sb.changeType(op.changeType);
        runOps(s);
      } else if (op.init) {
        s.init = op.init;
        sb.appendBuffer(op.bytes);
      } else if (op.fragment) {
        const ts = s.init.timescale;
        sb.timestampOffset = s.next - op.fragment.time / ts;
        s.next += op.fragment.duration / ts;
        const now = performance.now();
        s.firstAppendAt ||= now;
        s.waitingSince ||= now;
        sb.appendBuffer(op.bytes);
      } else if (op.remove) {
        sb.remove(0, op.remove);
      }
    } catch (e) {
      videoFailed(s, String(e), "player");
    }
  }

  function onShown(s) {
    s.waitingSince = 0;
    keepLive(s);
  }

  function onFirstPicture(s) {
    if (s !== session || videoShown) return;
    videoFailures = 0;
    delete video.dataset.fallback;
    showVideo(true);
  }

  // Keeps to the live edge, notices a player that stopped showing what it was given, and
  // removes what has been played so memory stays flat.
  function keepLive(s) {
    if (s !== session) return;
    const b = video.buffered;
    if (b.length) {
      const end = b.end(b.length - 1);
      const ahead = end - video.currentTime;
      if (ahead > JUMP_S || video.currentTime < b.start(b.length - 1)) {
        video.currentTime = Math.max(b.start(b.length - 1), end - 0.01);
      } else if (STEER) {
        const excess = ahead - AHEAD_S;
        video.playbackRate = excess > 0 ? 1 + Math.min(0.5, 4 * excess) : 1;
      }
      if (video.paused) video.play().catch(() => {});
      if (video.currentTime - b.start(0) > 10 && s.buffer && !s.buffer.updating && !s.ops.length) {
        s.ops.push({ remove: video.currentTime - 5 });
        runOps(s);
      }
    }
    // Pictures given and not shown: a player that stalled, or never started.
    const now = performance.now();
    if (videoShown && s.waitingSince && now - s.waitingSince > STALL_MS) videoFailed(s, "stalled", "player");
    else if (!videoShown && s.firstAppendAt && now - s.firstAppendAt > FIRST_PICTURE_MS) {
      videoFailed(s, "no picture", "player");
    }
  }

  // The picture shown: each new video frame, where the browser says so; else the clock moving.
  let frameCallback = 0;
  function watchFrames() {
    if (!video.requestVideoFrameCallback) return;
    if (frameCallback) video.cancelVideoFrameCallback(frameCallback);
    const onFrame = () => {
      if (session) onShown(session);
      frameCallback = video.requestVideoFrameCallback(onFrame);
    };
    frameCallback = video.requestVideoFrameCallback(onFrame);
  }
  if (!video.requestVideoFrameCallback) {
    video.addEventListener("timeupdate", () => { if (session) onShown(session); });
  }
  video.addEventListener("error", () => videoFailed(session, "media error", "player"));
  video.addEventListener("loadeddata", () => onFirstPicture(session));
  // Between jumps the live edge moves: the rate is kept in step at each frame of the clock.
  video.addEventListener("waiting", () => { if (session) keepLive(session); });

  function setVideoMode(mode, remember) {
    videoMode = mode === "off" ? "off" : "auto";
    videoModeButton.textContent = videoMode === "off" ? "Video: off" : "Video: auto";
    if (remember) {
      try {
        localStorage.setItem(VIDEO_KEY, videoMode);
      } catch (e) {}
    }
    if (videoMode === "off") {
      stopVideo();
      showVideo(false);
    } else {
      videoRefused = false;
      videoFailures = 0;
      startVideo();
    }
  }

  videoModeButton.addEventListener("click", () => {
    setVideoMode(videoMode === "off" ? "auto" : "off", true);
    showPanel(false);
    more.focus();
  });

  // Record: from the press on, what the page receives (from the last key picture before it, so
  // that the file starts with a whole picture), saved as .mp4 at the second press; each size
  // the screen had meanwhile is a file of its own, as one init segment describes one size.
  let recording = null; // { parts: [[init, fragment...]], base }
  let lastInit = null;
  let sinceKey = [];    // the fragments received since the last key picture

  function recordInit(bytes) {
    lastInit = bytes;
    sinceKey = [];
    if (recording) recording.parts.push([bytes]);
  }

  // A copy of the fragment whose decode time counts from the recording's start.
  function rebased(bytes, f, base) {
    const copy = bytes.slice();
    const t = Math.max(0, f.time - base);
    const view = new DataView(copy.buffer);
    view.setUint32(f.tfdt + 4, Math.floor(t / 2 ** 32));
    view.setUint32(f.tfdt + 8, t % 2 ** 32);
    return copy;
  }

  function recordFragment(bytes, f) {
    if (f.key) sinceKey = [];
    sinceKey.push({ bytes, f });
    if (sinceKey.length > 600) sinceKey = [];  // no key picture for that long: a stream gone wrong
    if (recording) {
      recording.base ??= f.time;
      recording.parts[recording.parts.length - 1].push(rebased(bytes, f, recording.base));
    }
  }

  function startRecording() {
    if (!lastInit || !sinceKey.length) return;
    recording = { parts: [[lastInit]], base: sinceKey[0].f.time };
    for (const { bytes, f } of sinceKey) recording.parts[0].push(rebased(bytes, f, recording.base));
    recordButton.classList.add("on");
    recordButton.textContent = "Save recording";
  }

  function endRecording() {
    if (!recording) return;
    const { parts } = recording;
    recording = null;
    recordButton.classList.remove("on");
    recordButton.textContent = "Record";
    const stamp = new Date().toISOString().slice(0, 19).replace("T", " ").replaceAll(":", ".");
    parts.forEach((part, i) => {
      if (part.length < 2) return;
      const a = document.createElement("a");
      a.href = URL.createObjectURL(new Blob(part, { type: "video/mp4" }));
      a.download = `vistrel ${stamp}${parts.length > 1 ? ` (${i + 1})` : ""}.mp4`;
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 60000);
    });
  }

  recordButton.addEventListener("click", () => {
    if (recording) endRecording();
    else startRecording();
    showPanel(false);
    more.focus();
  });

  document.addEventListener("visibilitychange", () => {
    // A hidden page leaves the stream, so that nothing is coded for it.
    if (document.hidden) {
      stopVideo();
      showVideo(false);
    } else {
      startVideo();
    }
  });

  // As the preset: the stored choice, else the page's own URL (?video=off), else auto.
  function initVideo() {
    let mode = null;
    try {
      mode = localStorage.getItem(VIDEO_KEY);
    } catch (e) {}
    if (!mode) mode = new URLSearchParams(location.search).get("video");
    setVideoMode(mode || "auto", false);
  }

  // ---- Start ----

  // The plain /config read writes the current setting back, so the initial preset is sent
  // only after it has answered; sent together, the read could undo the preset.
  checkIdb().finally(initQuality);
  pump();
  initVideo();
})();
