"use strict";
// A row's Download of one large package in the real window: the window's
// own save dialog answered through the X server as a user would, then the
// file streamed to disk, hashed while written and checked against the
// record and the stored checksum file. One figure a run: from the Return
// that closed the dialog to the status "Saved NAME (verified)" (`ms`).
// Prints one JSON line a run.
//
//   node download_window.js SERVER_URL PACKAGE FILE_NAME RUNS
//
// The window is the automation build (STOWBENCH_UI_AUTOMATION) driven
// through WebKitWebDriver with the end-to-end suite's helpers.
const fs = require("node:fs");
const path = require("node:path");
const {
  showPackageList,
  startDriver,
  openWindow,
  writeStatus,
  tempDir,
  removeDir,
  waitFor,
} = require("../../tests/e2e/fixtures");
const { focusWindow, pressKeys, visibleWindows } = require("../../tests/e2e/desktop");

const [serverUrl, packageName, fileName, runsText] = process.argv.slice(2);
const RUNS = Number(runsText);
const LONG_WAIT_MS = 600000;
const DIALOG = "^Save Package$";
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  const dataHome = tempDir("stowbench-bench-home-");
  const downloads = tempDir("stowbench-bench-downloads-");
  // The save dialog opens in the desktop's download folder.
  const config = path.join(dataHome, "config");
  fs.mkdirSync(config, { recursive: true });
  fs.writeFileSync(path.join(config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  const driver = await startDriver(dataHome, { XDG_CONFIG_HOME: config });
  const session = await openWindow(driver);
  try {
    await session.type("#serverUrl", serverUrl);
    await session.click("#saveServerUrl");
    await showPackageList(session, { pkg: packageName }, "Loaded 1 package records.");
    // A warm-up first, then the timed runs.
    for (let run = 0; run <= RUNS; run += 1) {
      fs.rmSync(path.join(downloads, fileName), { force: true });
      await writeStatus(session, "");
      await session.click(`[aria-label="Download ${fileName}"]`);
      const dialog = await focusWindow(DIALOG, 30000);
      // The dialog may still be reading the folder when the first Return
      // comes; the run starts at the Return that closed it.
      let started = 0;
      for (let attempt = 0; visibleWindows(DIALOG).includes(dialog); attempt += 1) {
        if (attempt >= 20) throw new Error("the save dialog did not take the offered name");
        started = performance.now();
        pressKeys("Return");
        await pause(300);
      }
      const status = await waitFor(
        "the download's end",
        async () => {
          const s = await session.status();
          return /^(Saved |Not saved|Download )/.test(s) && s;
        },
        LONG_WAIT_MS,
        20,
      );
      const ms = performance.now() - started;
      if (status !== `Saved ${fileName} (verified)`) throw new Error(`the download ended with: ${status}`);
      if (run > 0) console.log(JSON.stringify({ app: "window", run, ms: Math.round(ms) }));
      else process.stderr.write(`# warm-up: ${Math.round(ms)} ms\n`);
    }
  } finally {
    await session.end();
    await driver.stop();
    removeDir(dataHome);
    removeDir(downloads);
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    process.stderr.write(`${error.stack || error}\n`);
    process.exit(1);
  },
);
