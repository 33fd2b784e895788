"use strict";
// One queue in the real window: drops FOLDER on the window's drop zone as a
// file manager would, presses Upload as soon as the queue shows its N files,
// and waits for "Queue finished". With N = 1 the folder's one file is
// dropped alone: it takes the single upload's screen (a queue of one), so
// its metadata is typed into the form before Upload, and the end is
// "Upload succeeded". Prints one JSON line: the time from the
// drop to that status (ms) and to the queue's opening (`openMs`), the status itself, and the PSS of the program's
// whole process tree (KiB) sampled every 100 ms from the drop to the end
// (`before` is the tree just before the drop).
//
//   node queue_window.js SERVER_URL FOLDER N [TIMELINE]
//
// With TIMELINE, the time of every row's change of state (ms from Upload)
// is written there as JSON lines, {file, state, ms}, read by an observer of
// the table that the bench adds to the page: where a row's time goes.
//
// Drives the program's automation build through WebKitWebDriver with the
// end-to-end suite's helpers: STOWBENCH_UI_AUTOMATION and
// STOWBENCH_DRAG_SOURCE name the two programs, as there.
const fs = require("node:fs");
const path = require("node:path");
const { treePssKiB } = require("./process_tree");
const { startDriver, openWindow, tempDir, removeDir, writeStatus } = require("../../tests/e2e/fixtures");
const { offerDrag, dragTo, screenPointOf } = require("../../tests/e2e/desktop");
const { waitFor } = require("../../tests/e2e/webdriver");

const [serverUrl, folder, count, timeline] = process.argv.slice(2);
const single = Number(count) === 1;
// What the drop shows once taken: the single screen's chosen file name, or
// any status in place of the emptied one.
const DROP_TAKEN = single
  ? 'return document.getElementById("packageFileName").textContent !== "";'
  : 'return document.getElementById("status").textContent !== "";';

// Notes each row's change of state (its data-state) with the time; nothing
// is read back until the queue has ended.
const OBSERVE_ROWS = `
  const seen = (window.__queueTimeline = []);
  const lastState = new Map();
  const t0 = performance.now();
  const note = (tr) => {
    const file = tr.querySelector("th")?.textContent;
    const state = tr.dataset.state;
    if (lastState.get(file) === state) return;
    lastState.set(file, state);
    seen.push({ file, state, ms: Math.round(performance.now() - t0) });
  };
  new MutationObserver((changes) => {
    for (const change of changes) note(change.target);
  }).observe(document.querySelector("#queueTable tbody"), { subtree: true, attributeFilter: ["data-state"] });
`;

// The single screen's form for NAME-VERSION-win64.zip, as the queue reads
// such a name: OS windows, the package and the version.
async function fillSingleForm(session, fileName) {
  const [, pkg, version] = /^(.+)-([^-]+)-win64\.zip$/.exec(fileName);
  await session.script(
    'document.getElementById("os").value = "windows"; document.getElementById("os").dispatchEvent(new Event("change"));',
  );
  await session.type("#package", pkg);
  await session.type("#version", version);
}

async function main() {
  const dataHome = tempDir("stowbench-bench-home-");
  const driver = await startDriver(dataHome);
  let peak = 0;
  let beforeKiB = 0;
  let sampler = null;
  try {
    const session = await openWindow(driver);
    // The page's first filter load goes to the default address and says it
    // failed some time later: that status, written after the drop, would pass
    // for the drop's own and a lost drag would never be made again.
    await waitFor("the first filter load", async () => (await session.status()) !== "Ready", 10000, 100).catch(
      () => {},
    );
    await session.type("#serverUrl", serverUrl);
    await writeStatus(session, "");
    // A loaded display now and then loses a drag: nothing happens and the
    // status stays empty. Such a drop is made again; t0 is the last drop's.
    let t0;
    for (let attempt = 1; ; attempt += 1) {
      const dropped = single ? path.join(folder, fs.readdirSync(folder)[0]) : folder;
      const source = await offerDrag({ files: [path.resolve(dropped)] });
      try {
        const [x, y] = await screenPointOf(session, "#dropZone");
        if (attempt === 1) {
          const before = treePssKiB(driver.child.pid);
          peak = before;
          beforeKiB = before;
          sampler = setInterval(() => {
            peak = Math.max(peak, treePssKiB(driver.child.pid));
          }, 100);
        }
        await dragTo(x, y, async () => {
          t0 = performance.now();
        });
      } finally {
        await source.stop();
      }
      try {
        await waitFor("the drop to take", () => session.script(DROP_TAKEN), 20000, 100);
        break;
      } catch (error) {
        if (attempt === 3) throw error;
        console.error(`the drop did nothing (attempt ${attempt}); dropping again`);
      }
    }
    let openMs;
    let status;
    if (single) {
      openMs = performance.now() - t0;
      await fillSingleForm(session, fs.readdirSync(folder)[0]);
      await session.click("#uploadBtn");
      status = await waitFor(
        "the upload to end",
        async () => {
          const text = await session.status();
          return /^Upload (succeeded|failed|error)/.test(text) ? text.split("\n")[0] : null;
        },
        3600000,
        100,
      );
    } else {
      // The shell reads the first bytes of every file first: seconds for a
      // thousand. What the page said instead is kept for the error.
      let shown = "";
      await waitFor(
        "the queue to open",
        async () => {
          shown = await session.status();
          return shown.startsWith(`Queue: ${count} files.`);
        },
        120000,
        100,
      ).catch((error) => {
        throw new Error(`${error.message}; the status said ${JSON.stringify(shown.slice(0, 300))}`);
      });
      openMs = performance.now() - t0;
      if (timeline) await session.script(OBSERVE_ROWS);
      await session.click("#uploadBtn");
      status = await waitFor(
        "the queue to finish",
        async () => {
          const text = await session.status();
          return text.startsWith("Queue finished:") ? text : null;
        },
        3600000,
        100,
      );
    }
    const ms = performance.now() - t0;
    clearInterval(sampler);
    sampler = null;
    peak = Math.max(peak, treePssKiB(driver.child.pid));
    if (timeline) {
      const entries = await session.script("return window.__queueTimeline;");
      fs.writeFileSync(timeline, entries.map((entry) => JSON.stringify(entry)).join("\n") + "\n");
    }
    console.log(JSON.stringify({ ms: Math.round(ms), openMs: Math.round(openMs), status, beforeKiB, peakKiB: peak }));
    await session.end();
  } finally {
    if (sampler !== null) clearInterval(sampler);
    await driver.stop();
    removeDir(dataHome);
  }
}

main().catch((error) => {
  console.error(String(error?.stack ?? error));
  process.exit(1);
});
