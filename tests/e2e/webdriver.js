"use strict";
// A minimal W3C WebDriver client over fetch, enough to drive the real window
// through WebKitWebDriver: sessions, elements, script, window close.
const { spawn } = require("node:child_process");
const net = require("node:net");

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

async function waitFor(what, probe, timeoutMs = 20000, intervalMs = 50) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    if (Date.now() > deadline) {
      throw new Error(
        `timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`,
      );
    }
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}

class WebDriverError extends Error {}

class Driver {
  constructor(port, child) {
    this.base = `http://127.0.0.1:${port}`;
    this.child = child;
  }

  static async start(env) {
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (d) => {
      stderr += d;
    });
    const driver = new Driver(port, child);
    await waitFor("WebKitWebDriver to listen", async () => {
      if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${stderr}`);
      const r = await fetch(`${driver.base}/status`);
      return r.ok;
    });
    return driver;
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    const exited = new Promise((r) => this.child.once("exit", r));
    this.child.kill("SIGTERM");
    await exited;
  }

  async call(method, path, body) {
    const res = await fetch(this.base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok)
      throw new WebDriverError(
        `${method} ${path}: ${json.value && json.value.error}: ${json.value && json.value.message}`,
      );
    return json.value;
  }

  async newSession(binary, args = []) {
    const value = await this.call("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
    return new Session(this, value.sessionId);
  }
}

class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  call(method, path, body) {
    return this.driver.call(method, `/session/${this.id}${path}`, body);
  }

  async find(css) {
    const value = await this.call("POST", "/element", { using: "css selector", value: css });
    return value[ELEMENT_KEY];
  }

  // Finds the element and brings it into the middle of the view first, as a
  // user brings into sight what they act on: the driver's own scrolling
  // stops at the edge of the view, where the page's status card lies.
  async findInSight(css) {
    const el = await this.find(css);
    await this.script('arguments[0].scrollIntoView({ block: "center" });', { [ELEMENT_KEY]: el });
    return el;
  }

  async click(css) {
    await this.call("POST", `/element/${await this.findInSight(css)}/click`, {});
  }

  async type(css, text) {
    const el = await this.findInSight(css);
    await this.call("POST", `/element/${el}/clear`, {});
    await this.call("POST", `/element/${el}/value`, { text });
  }

  // Two presses of the left button in quick succession over the element's
  // centre, as a user's double click.
  async doubleClick(css) {
    const origin = { [ELEMENT_KEY]: await this.findInSight(css) };
    const press = [
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ];
    await this.call("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [{ type: "pointerMove", origin, x: 0, y: 0 }, ...press, ...press],
        },
      ],
    });
    await this.call("DELETE", "/actions");
  }

  // Setting a file input's files is what the picker does for a user.
  async chooseFile(css, path) {
    await this.call("POST", `/element/${await this.find(css)}/value`, { text: path });
  }

  // Key presses through WebDriver's input actions, as a keyboard gives them:
  // each item is a key ("a", KEYS.Tab) or [modifier, key] for a chord.
  async keys(...items) {
    const actions = [];
    for (const item of items) {
      if (Array.isArray(item)) {
        const [modifier, key] = item;
        actions.push(
          { type: "keyDown", value: modifier },
          { type: "keyDown", value: key },
          { type: "keyUp", value: key },
          { type: "keyUp", value: modifier },
        );
      } else {
        for (const key of [...item]) {
          actions.push({ type: "keyDown", value: key }, { type: "keyUp", value: key });
        }
      }
    }
    await this.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
    await this.call("DELETE", "/actions");
  }

  // The identifier of the element that has the keyboard focus.
  activeId() {
    return this.script("return document.activeElement ? document.activeElement.id : '';");
  }

  async text(css) {
    return this.call("GET", `/element/${await this.find(css)}/text`);
  }

  script(body, ...args) {
    return this.call("POST", "/execute/sync", { script: body, args });
  }

  // The status line's text as the page holds it (line feeds included).
  status() {
    return this.script('return document.getElementById("status").textContent;');
  }

  waitForStatus(predicate, what) {
    return waitFor(what, async () => {
      const s = await this.status();
      return predicate(s) ? s : false;
    });
  }

  async windowRect() {
    return this.call("GET", "/window/rect");
  }

  async setWindowSize(width, height) {
    return this.call("POST", "/window/rect", { width, height });
  }

  // What the window shows of the page, as PNG bytes.
  async screenshot() {
    return Buffer.from(await this.call("GET", "/screenshot"), "base64");
  }

  async closeWindow() {
    await this.call("DELETE", "/window");
  }

  // Closes the window (which ends the program) and the session; safe to call
  // after the window was closed already.
  async end() {
    for (const path of [`/session/${this.id}/window`, `/session/${this.id}`]) {
      try {
        await this.driver.call("DELETE", path);
      } catch {
        // Already gone: the session ends with the window.
      }
    }
  }
}

// WebDriver's codes for the keys the tests press.
const KEYS = {
  Tab: "\uE004",
  Enter: "\uE007",
  Shift: "\uE008",
  Control: "\uE009",
  Space: "\uE00D",
  Home: "\uE011",
  ArrowLeft: "\uE012",
  ArrowRight: "\uE014",
  ArrowDown: "\uE015",
};

module.exports = { Driver, Session, KEYS, waitFor, freePort };
