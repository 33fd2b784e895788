"use strict";
// The list screen at scale in the real window and in Chromium on the same
// page, against one reference server holding the package "big" of RECORDS
// records beside 20,000 other names. For each app, one fresh start a run:
//
// - type-ahead: three letters typed into "Find Package" (the third key to
//   the narrowed options on screen, measured in the page: the key's input
//   event to the frame after the options changed; the page waits for the
//   typing to pause before it asks, SEARCH_PAUSE_MS, which is inside);
// - rows: "big" chosen, then "Show more" until every record is a row; the
//   PSS of the app's whole process tree sampled every 100 ms from the start
//   to 1 s after the last row, its peak and its value at the end.
//
// Prints one JSON line per app and run: { app, run, typeMs, rows, readyKiB,
// peakKiB, endKiB }.
//
//   node list_window.js SERVER_URL PAGE_URL RECORDS RUNS
//
// The window is the automation build (STOWBENCH_UI_AUTOMATION) driven
// through WebKitWebDriver with the end-to-end suite's helpers; Chromium
// (CHROMIUM, default /usr/bin/chromium) runs with a window on the same X
// display through Playwright, the page served from PAGE_URL.
const path = require("node:path");
const { treePssKiB } = require("./process_tree");
const { startDriver, openWindow, tempDir, removeDir } = require("../../tests/e2e/fixtures");
const { waitFor } = require("../../tests/e2e/webdriver");
const { chromium } = require(path.join(__dirname, "..", "..", "node_modules", "playwright-core"));

const [serverUrl, pageUrl, recordsText, runsText] = process.argv.slice(2);
const RECORDS = Number(recordsText);
const RUNS = Number(runsText);
const TYPED = "123";

// In the page: arms the measure of the type-ahead. The third input event
// starts it; the first change of the package choice after it whose names
// all hold the typed text, and the frame after that, end it.
function armTypeAhead(typed) {
  const search = document.getElementById("listSearch");
  const choice = document.getElementById("listPackage");
  window.__typeAhead = { inputs: 0, start: 0, ms: null };
  const state = window.__typeAhead;
  search.addEventListener("input", () => {
    state.inputs += 1;
    if (search.value === typed) state.start = performance.now();
  });
  new MutationObserver(() => {
    if (state.start === 0 || state.ms !== null) return;
    const names = [...choice.options].slice(1).map((option) => option.value);
    if (names.length === 0 || !names.every((name) => name.includes(typed))) return;
    requestAnimationFrame(() =>
      setTimeout(() => {
        state.ms = performance.now() - state.start;
      }, 0),
    );
  }).observe(choice, { childList: true });
}

// In the page: "Show more" pressed when it can be; answers the rows shown.
function pressShowMore() {
  const more = document.getElementById("showMoreBtn");
  if (!more.hidden && !more.disabled) more.click();
  return document.getElementById("packageTableBody").rows.length;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The steps both apps take, through `app`: { script(fn, ...args), type(css,
// text) into an emptied field, select(css, value) }.
async function measure(app, rootPid) {
  const readyKiB = treePssKiB(rootPid);
  let peakKiB = readyKiB;
  const sampler = setInterval(() => {
    peakKiB = Math.max(peakKiB, treePssKiB(rootPid));
  }, 100);
  try {
    await app.script(() => document.getElementById("tabList").click());
    for (const [css, value] of [
      ["#listOs", "linux"],
      ["#listDistro", "debian"],
      ["#listRelease", "12"],
    ]) {
      await waitFor(`option ${value} in ${css}`, () =>
        app.script(
          (selector, wanted) => [...document.querySelector(selector).options].some((o) => o.value === wanted),
          css,
          value,
        ),
      );
      await app.select(css, value);
    }
    await waitFor("the package choice", () =>
      app.script(() => document.getElementById("listPackage").options.length > 1),
    );
    await app.script(armTypeAhead, TYPED);
    await app.type("#listSearch", TYPED);
    const typeMs = await waitFor("the narrowed options", () => app.script(() => window.__typeAhead.ms), 60000, 20);

    await app.type("#listSearch", "big");
    await waitFor("big among the options", () =>
      app.script(() => [...document.getElementById("listPackage").options].some((o) => o.value === "big")),
    );
    await app.select("#listPackage", "big");
    await waitFor("the first rows", () =>
      app.script(() => document.getElementById("packageTableBody").rows.length > 0),
    );
    let rows = 0;
    const began = Date.now();
    while (rows < RECORDS) {
      if (Date.now() - began > 600000) throw new Error(`only ${rows} rows after 10 minutes`);
      rows = await app.script(pressShowMore);
      await sleep(50);
    }
    await sleep(1000);
    const endKiB = treePssKiB(rootPid);
    peakKiB = Math.max(peakKiB, endKiB);
    return { typeMs: Math.round(typeMs), rows, readyKiB, peakKiB, endKiB };
  } finally {
    clearInterval(sampler);
  }
}

async function inWindow() {
  const dataHome = tempDir("stowbench-bench-home-");
  const driver = await startDriver(dataHome);
  try {
    const session = await openWindow(driver);
    await session.type("#serverUrl", serverUrl);
    await session.click("#saveServerUrl");
    const app = {
      script: (fn, ...args) => session.script(`return (${fn})(...arguments);`, ...args),
      type: (css, text) => session.type(css, text),
      select: (css, value) => session.click(`${css} option[value="${value}"]`),
    };
    const figures = await measure(app, driver.child.pid);
    await session.end();
    return figures;
  } finally {
    await driver.stop();
    removeDir(dataHome);
  }
}

async function inChromium(browser) {
  const context = await browser.newContext({ viewport: { width: 980, height: 760 } });
  try {
    await context.addInitScript((url) => localStorage.setItem("stowbench_ui_server_url", url), serverUrl);
    const page = await context.newPage();
    await page.goto(pageUrl);
    const app = {
      script: (fn, ...args) => page.evaluate(([source, values]) => eval(`(${source})`)(...values), [String(fn), args]),
      type: async (css, text) => {
        await page.fill(css, "");
        await page.type(css, text);
      },
      select: (css, value) => page.selectOption(css, value),
    };
    return await measure(app, process.pid);
  } finally {
    await context.close();
  }
}

async function main() {
  for (let run = 0; run <= RUNS; run += 1) {
    console.log(JSON.stringify({ app: "window", run, ...(await inWindow()) }));
    // A browser of its own each run, so that its start is in the figure as the window's is.
    const browser = await chromium.launch({
      executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
      headless: false,
      args: ["--no-sandbox", "--disable-gpu"],
    });
    try {
      console.log(JSON.stringify({ app: "chromium", run, ...(await inChromium(browser)) }));
    } finally {
      await browser.close();
    }
  }
}

main().catch((error) => {
  console.error(String(error?.stack ?? error));
  process.exit(1);
});
