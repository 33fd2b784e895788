"use strict";
// Shared set-up of the page suites: one Chromium per test file (Debian's, never
// a downloaded one), a fresh browser context per test, the page server and the
// fake repository server, plus helpers that wait on conditions in the page.

const { before, after, beforeEach, afterEach } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { chromium } = require("playwright-core");
const { startPageServer, startFakeRepository } = require("./servers");

const STORAGE_KEY = "stowbench_ui_server_url";
const WAIT_MS = 15000;
const ARTIFACTS_DIR = path.resolve(__dirname, "..", "artifacts");

const CHROMIUM_FLAGS = [
  "--headless=new",
  "--no-sandbox",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

function chromiumPath() {
  return process.env.CHROMIUM_PATH || "/usr/bin/chromium";
}

// Registers the suite hooks and returns the fixtures of the running test.
function usePageSuite() {
  const env = {
    browser: null,
    pageServer: null,
    fake: null,
    contexts: [],
    pageErrors: [],
  };

  before(async () => {
    env.pageServer = await startPageServer();
    env.fake = await startFakeRepository();
    env.browser = await chromium.launch({
      executablePath: chromiumPath(),
      // The flags carry the headless mode themselves.
      headless: false,
      args: [
        ...CHROMIUM_FLAGS,
        // Keep the page host on the IPv4 loopback the page server listens on.
        "--host-resolver-rules=MAP stowbench.localhost 127.0.0.1",
      ],
    });
  });

  after(async () => {
    if (env.browser) {
      await env.browser.close();
    }
    if (env.fake) {
      await env.fake.close();
    }
    if (env.pageServer) {
      await env.pageServer.close();
    }
  });

  beforeEach(() => {
    env.fake.reset();
    env.pageErrors = [];
  });

  afterEach(async () => {
    const contexts = env.contexts;
    env.contexts = [];
    for (const context of contexts) {
      await context.close();
    }
    env.fake.reset();
    assert.deepEqual(env.pageErrors, [], "the page raised uncaught errors");
  });

  // Opens the page in a fresh profile. `saved` is put into local storage
  // before the page runs (null: nothing saved); by default the fake server's
  // address. `ready` is a page predicate that marks the end of start-up; by
  // default the first filter answer has filled the OS list. `setup` gets the
  // context before the page opens (to add routes, for instance).
  env.openPage = async (options = {}) => {
    const saved = "saved" in options ? options.saved : env.fake.url;
    const context = await env.browser.newContext({ viewport: { width: 980, height: 760 }, timezoneId: "UTC" });
    env.contexts.push(context);
    if (saved !== null) {
      await context.addInitScript(
        ([key, value]) => {
          if (window.localStorage.getItem(key) === null) {
            window.localStorage.setItem(key, value);
          }
        },
        [STORAGE_KEY, saved],
      );
    }
    if (options.setup) {
      await options.setup(context);
    }
    const page = await context.newPage();
    page.setDefaultTimeout(WAIT_MS);
    page.requestLog = [];
    page.on("request", (request) => page.requestLog.push(request));
    page.on("pageerror", (error) => env.pageErrors.push(String(error)));
    await page.goto(env.pageServer.url);
    const ready = options.ready || (() => document.getElementById("listOs").options.length > 1);
    await page.waitForFunction(ready);
    return page;
  };

  return env;
}

// A test fixture step: writes the status block straight through the DOM, as
// the page's own script would have left it. It calls nothing of the page.
async function writeStatus(page, text) {
  await page.locator("#status").evaluate((block, value) => {
    block.textContent = value;
  }, text);
}

async function statusText(page) {
  return page.locator("#status").textContent();
}

// Waits until the status line reads exactly `expected`.
async function expectStatus(page, expected) {
  try {
    await page.waitForFunction((text) => document.getElementById("status").textContent === text, expected, {
      timeout: WAIT_MS,
    });
  } catch (error) {
    assert.equal(await statusText(page), expected);
    throw error;
  }
}

// Waits until the status line matches `pattern` and returns its text.
async function expectStatusMatch(page, pattern) {
  try {
    await page.waitForFunction(
      ([source, flags]) => new RegExp(source, flags).test(document.getElementById("status").textContent),
      [pattern.source, pattern.flags],
      { timeout: WAIT_MS },
    );
  } catch (error) {
    assert.match(await statusText(page), pattern);
    throw error;
  }
  return statusText(page);
}

// Presses `button`, holds the request to `method path` open to check the
// progress message and the disabled button, then answers it with `script`
// and waits for the outcome `expected` (text or pattern) and the button to be
// enabled again.
async function expectHeldRequestOutcome(env, page, { method, path: route, button, progress }, script, expected) {
  env.fake.route(method, route, { ...script, hold: true });
  const sent = env.fake.requestsTo(method, route).length;
  await page.click(button);
  await env.fake.waitFor(method, route, sent + 1);
  await expectStatus(page, progress);
  assert.equal(await page.isDisabled(button), true, "button enabled while the request is out");
  // The browser may resend a request whose connection was dropped.
  env.fake.route(method, route, script);
  env.fake.releaseHeld();
  if (typeof expected === "string") {
    await expectStatus(page, expected);
  } else {
    await expectStatusMatch(page, expected);
  }
  await page.waitForFunction((css) => !document.querySelector(css).disabled, button);
}

// Returns the requests the page issued after `mark` (a requestLog length).
// A fetch issued by the page itself serves as a barrier: its request event
// comes after the event of every request the page started before it.
async function requestsSince(page, mark, fakeUrl) {
  const barrier = `${fakeUrl}/barrier-${Date.now()}-${Math.random().toString(16).slice(2)}`;
  await page.evaluate(
    (url) =>
      fetch(url).then(
        () => null,
        () => null,
      ),
    barrier,
  );
  const issued = page.requestLog.slice(mark).map((request) => request.url());
  const barrierIndex = issued.indexOf(barrier);
  assert.notEqual(barrierIndex, -1, "barrier request was not seen");
  return issued.slice(0, barrierIndex).concat(issued.slice(barrierIndex + 1));
}

async function screenshot(page, name) {
  fs.mkdirSync(ARTIFACTS_DIR, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS_DIR, `${name}.png`), fullPage: true });
}

module.exports = {
  STORAGE_KEY,
  usePageSuite,
  expectStatus,
  expectStatusMatch,
  expectHeldRequestOutcome,
  statusText,
  writeStatus,
  requestsSince,
  screenshot,
};
