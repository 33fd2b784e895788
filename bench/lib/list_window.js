"use strict";
// The list screen at scale in the real window and in Chromium on the same
// page, against one reference server holding the package "big" of many
// records beside 20,000 other names. For each app and run, fresh starts:
//
// - type: three letters typed into "Find Package": from the third key's
//   input event to the frame after the package choice first changed to
//   names that all hold the text (`typeMs`, the page's own narrowing), and
//   to the frame after it changed again (`answerMs`, the server's answer,
//   asked once the typing paused for SEARCH_PAUSE_MS);
// - first: "big" chosen, from the choice's change event to the frame after
//   its first rows are in the table (`firstMs`; the server answers pages);
// - whole: then, with the page pointed at a proxy that strips the page's
//   `limit`, `after` and `sort` so the same server sends the whole list (a
//   server without pages), "Load Packages" pressed, to the frame after the
//   rows (`wholeMs`), and from the moment the proxy handed on the answer's
//   last byte to that frame (`answerToRowsMs`);
// - for first and whole, the longest stall of the page's thread from the
//   start until the whole first page is in and the status says "Loaded"
//   (the page adds its first rows before the rest of the page: the stall
//   counts the rest too), the longest gap of a 10 ms timer: what a key press
//   or a click would wait for; and the same with the time spent parsing
//   large answers (JSON.parse of 1 MB and more, the bridge's envelope
//   included) taken out of each gap (`...StallMs`, `...StallAsideParseMs`,
//   `...ParseMs`);
// - memory, in a start of its own: "big" chosen, then "Show more" until
//   SHOWN rows are in the table; the PSS of the app's whole process tree
//   sampled every 100 ms from the start to 1 s after the last row, its peak
//   and its value at the end (`readyKiB`, `peakKiB`, `endKiB`).
//
// LIST_PARTS picks some of "type first whole memory" (default all; whole
// takes first with it). Prints one JSON line per app and run.
//
//   node list_window.js SERVER_URL WHOLE_URL WHOLE_LOG PAGE_URL SHOWN RUNS
//
// WHOLE_URL is that proxy (recorder.js --without-pages --answers), WHOLE_LOG
// its log. The window is the automation build (STOWBENCH_UI_AUTOMATION)
// driven through WebKitWebDriver with the end-to-end suite's helpers;
// Chromium (CHROMIUM, default /usr/bin/chromium) runs with a window on the
// same X display through Playwright, the page served from PAGE_URL.
const fs = require("node:fs");
const path = require("node:path");
const { treePssKiB } = require("./process_tree");
const { startDriver, openWindow, tempDir, removeDir } = require("../../tests/e2e/fixtures");
const { waitFor } = require("../../tests/e2e/webdriver");
const { chromium } = require(path.join(__dirname, "..", "..", "node_modules", "playwright-core"));

const [serverUrl, wholeUrl, wholeLog, pageUrl, shownText, runsText] = process.argv.slice(2);
const SHOWN = Number(shownText);
const RUNS = Number(runsText);
const PARTS = new Set((process.env.LIST_PARTS || "type first whole memory").split(/\s+/).filter(Boolean));
if (PARTS.has("whole")) PARTS.add("first");
const TYPED = "123";
const LONG_WAIT_MS = 600000;

// In the page: arms the measure of the type-ahead. The third input event
// starts it (captured before the page's handler runs); every change of the package choice after it ends one figure at
// the frame that shows it, the first only once its names all hold the text.
function armTypeAhead(typed) {
  const search = document.getElementById("listSearch");
  const choice = document.getElementById("listPackage");
  const state = { start: 0, shown: [] };
  window.__typeAhead = state;
  // Captured before the page's own handler, which narrows the choice at once.
  document.addEventListener(
    "input",
    (event) => {
      if (event.target === search && search.value === typed && state.start === 0) state.start = performance.now();
    },
    true,
  );
  new MutationObserver(() => {
    if (state.start === 0) return;
    const names = [...choice.options].slice(1).map((option) => option.value);
    if (state.shown.length === 0 && (names.length === 0 || !names.every((name) => name.includes(typed)))) return;
    const index = state.shown.length;
    state.shown.push(null);
    requestAnimationFrame(() =>
      setTimeout(() => {
        state.shown[index] = performance.now() - state.start;
      }, 0),
    );
  }).observe(choice, { childList: true });
}

// In the page: arms the measure of one load, started by the event `type` on
// the element `id` (captured before the page's own handler runs); `ms` ends
// at the frame after rows came into the table, the stalls at the frame after
// the status said "Loaded". Meanwhile a 10 ms timer ticks, and every parse
// of a large text is timed, so that the longest stall can be told with and
// without parsing.
function armLoad(type, id) {
  const body = document.getElementById("packageTableBody");
  const status = document.getElementById("status");
  const state = { start: 0, ms: null, done: false };
  window.__load = state;
  const ticks = [];
  const parses = [];
  const parse = JSON.parse;
  JSON.parse = function timedParse(text, reviver) {
    if (typeof text !== "string" || text.length < 1000000) return parse.call(JSON, text, reviver);
    const began = performance.now();
    try {
      return parse.call(JSON, text, reviver);
    } finally {
      parses.push([began, performance.now()]);
    }
  };
  let ticker = null;
  let ending = false;
  document.addEventListener(
    type,
    (event) => {
      if (event.target.id !== id || state.start !== 0) return;
      state.start = performance.now();
      ticks.push(state.start);
      ticker = setInterval(() => ticks.push(performance.now()), 10);
    },
    true,
  );
  const overlap = (from, to) =>
    parses.reduce((sum, [s, e]) => sum + Math.max(0, Math.min(to, e) - Math.max(from, s)), 0);
  let settling = false;
  const settle = () => {
    if (settling || !/^Loaded /.test(status.textContent)) return;
    settling = true;
    requestAnimationFrame(() =>
      setTimeout(() => {
        const end = performance.now();
        clearInterval(ticker);
        JSON.parse = parse;
        ticks.push(end);
        let stall = 0;
        let aside = 0;
        for (let i = 1; i < ticks.length; i += 1) {
          stall = Math.max(stall, ticks[i] - ticks[i - 1]);
          aside = Math.max(aside, ticks[i] - ticks[i - 1] - overlap(ticks[i - 1], ticks[i]));
        }
        Object.assign(state, {
          stallMs: stall,
          stallAsideParseMs: aside,
          parseMs: overlap(state.start, end),
          rows: body.rows.length,
          done: true,
        });
      }, 0),
    );
  };
  new MutationObserver(() => {
    if (state.start === 0) return;
    if (!ending && body.rows.length > 0) {
      ending = true;
      requestAnimationFrame(() =>
        setTimeout(() => {
          const end = performance.now();
          Object.assign(state, { shownEpoch: performance.timeOrigin + end, ms: end - state.start });
        }, 0),
      );
    }
    settle();
  }).observe(body, { childList: true });
  new MutationObserver(() => {
    if (state.start !== 0 && ending) settle();
  }).observe(status, { childList: true, characterData: true, subtree: true });
}

// In the page: "Show more" pressed when it can be; answers the rows shown.
function pressShowMore() {
  const more = document.getElementById("showMoreBtn");
  if (!more.hidden && !more.disabled) more.click();
  return document.getElementById("packageTableBody").rows.length;
}

// In the page: another server address saved, as a user saves it (the filters
// are asked again).
function saveServer(url) {
  document.getElementById("serverUrl").value = url;
  document.getElementById("saveServerUrl").click();
}

// Where a run is, on the error stream: a wait that gives up names its step.
const say = (text) => process.stderr.write(`# ${text}\n`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const round = (value) => (typeof value === "number" ? Math.round(value) : value);

// When the whole-list proxy last handed on the end of a list answer (epoch ms).
function lastListAnswer() {
  const lines = fs.readFileSync(wholeLog, "utf8").split("\n");
  const answered = lines.filter((line) => / answered 200 GET \/packages\?/.test(line));
  return answered.length === 0 ? null : Number(answered[answered.length - 1].split(" ")[0]);
}

// The steps both apps take, through `app`: { script(fn, ...args), type(css,
// text) into an emptied field, select(css, value), click(css) }.
async function chooseFilters(app) {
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
  // As a user reads the choice before typing: the last filter answer is in.
  await sleep(1000);
}

async function typeAhead(app) {
  await app.script(armTypeAhead, TYPED);
  await app.type("#listSearch", TYPED);
  const first = await waitFor("the narrowed options", () => app.script(() => window.__typeAhead.shown[0]), 60000, 20);
  // A page that narrows nothing itself shows the server's answer first and only.
  let answer = null;
  try {
    answer = await waitFor("the server's answer", () => app.script(() => window.__typeAhead.shown[1]), 5000, 20);
  } catch {
    answer = null;
  }
  return { typeMs: round(first), answerMs: round(answer) };
}

async function chooseBig(app) {
  await app.type("#listSearch", "big");
  await waitFor("big among the options", () =>
    app.script(() => [...document.getElementById("listPackage").options].some((o) => o.value === "big")),
  );
  await app.select("#listPackage", "big");
}

async function measureLoad(app, what, type, id, act) {
  await app.script(armLoad, type, id);
  await act();
  return waitFor(what, () => app.script(() => window.__load.done && window.__load), LONG_WAIT_MS, 50);
}

async function lists(app) {
  const figures = {};
  const first = await measureLoad(app, "the first rows", "change", "listPackage", () => chooseBig(app));
  Object.assign(figures, {
    firstMs: round(first.ms),
    firstStallMs: round(first.stallMs),
    firstRows: first.rows,
  });
  say("first rows shown");
  if (!PARTS.has("whole")) return figures;

  const filterAnswers = () => fs.readFileSync(wholeLog, "utf8").split(" answered 200 GET /packages/filters?").length;
  const before = filterAnswers();
  await app.script(saveServer, wholeUrl);
  await waitFor("the filters from the whole-list proxy", () => filterAnswers() > before);
  await waitFor("big still chosen", () => app.script(() => document.getElementById("listPackage").value === "big"));
  const whole = await measureLoad(app, "the whole list's rows", "click", "loadListBtn", () =>
    app.click("#loadListBtn"),
  );
  const answered = lastListAnswer();
  const status = await app.script(() => document.getElementById("status").textContent);
  if (!/^Loaded \d+ package records\.$/.test(status)) throw new Error(`the whole list ended with "${status}"`);
  Object.assign(figures, {
    wholeMs: round(whole.ms),
    answerToRowsMs: answered === null ? null : round(whole.shownEpoch - answered),
    wholeStallMs: round(whole.stallMs),
    wholeStallAsideParseMs: round(whole.stallAsideParseMs),
    wholeParseMs: round(whole.parseMs),
    wholeStatus: status,
  });
  return figures;
}

async function memory(app, rootPid) {
  const readyKiB = treePssKiB(rootPid);
  let peakKiB = readyKiB;
  const sampler = setInterval(() => {
    peakKiB = Math.max(peakKiB, treePssKiB(rootPid));
  }, 100);
  try {
    await chooseFilters(app);
    await chooseBig(app);
    await waitFor("the first rows", () =>
      app.script(() => document.getElementById("packageTableBody").rows.length > 0),
    );
    let rows = 0;
    const began = Date.now();
    while (rows < SHOWN) {
      if (Date.now() - began > LONG_WAIT_MS) throw new Error(`only ${rows} rows after 10 minutes`);
      rows = await app.script(pressShowMore);
      await sleep(50);
    }
    await sleep(1000);
    const endKiB = treePssKiB(rootPid);
    peakKiB = Math.max(peakKiB, endKiB);
    return { rows, readyKiB, peakKiB, endKiB };
  } finally {
    clearInterval(sampler);
  }
}

// What one fresh start of an app measures: the list figures or the memory.
async function measure(app, rootPid, part) {
  say(`${part}: started`);
  if (part === "memory") return memory(app, rootPid);
  await chooseFilters(app);
  const figures = PARTS.has("type") ? await typeAhead(app) : {};
  say("typed");
  return PARTS.has("first") ? { ...figures, ...(await lists(app)) } : figures;
}

async function inWindow(part) {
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
      click: (css) => session.click(css),
    };
    const figures = await measure(app, driver.child.pid, part);
    await session.end();
    return figures;
  } finally {
    await driver.stop();
    removeDir(dataHome);
  }
}

async function inChromium(browser, part) {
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
      click: (css) => page.click(css),
    };
    return await measure(app, process.pid, part);
  } finally {
    await context.close();
  }
}

async function main() {
  const starts = [];
  if (PARTS.has("type") || PARTS.has("first")) starts.push("lists");
  if (PARTS.has("memory")) starts.push("memory");
  for (let run = 0; run <= RUNS; run += 1) {
    const figures = { window: {}, chromium: {} };
    for (const part of starts) {
      Object.assign(figures.window, await inWindow(part));
      // A browser of its own each start, so that its start is in the figure as the window's is.
      const browser = await chromium.launch({
        executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
        headless: false,
        args: ["--no-sandbox", "--disable-gpu"],
      });
      try {
        Object.assign(figures.chromium, await inChromium(browser, part));
      } finally {
        await browser.close();
      }
    }
    for (const app of ["window", "chromium"]) console.log(JSON.stringify({ app, run, ...figures[app] }));
  }
}

main().catch((error) => {
  console.error(String(error?.stack ?? error));
  process.exit(1);
});
