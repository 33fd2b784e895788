"use strict";
// Closing the window ends the program with status 0, also while a request of
// the page is still waiting on a server that never answers.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const net = require("node:net");
const { startDriver, openWindow, tempDir, removeDir, waitFor, exitRecordingWrapper } = require("./fixtures");

test("closing the window while a sync is held open ends the program with 0", async () => {
  const held = [];
  const silent = net.createServer((socket) => {
    held.push(socket);
  });
  await new Promise((r) => silent.listen(0, "127.0.0.1", r));
  const url = `http://127.0.0.1:${silent.address().port}`;
  const dataHome = tempDir("stowbench-e2e-home-");
  const { wrapper, statusFile } = exitRecordingWrapper(dataHome);
  const driver = await startDriver(dataHome);
  try {
    const session = await openWindow(driver, wrapper);
    try {
      await session.type("#serverUrl", url);
      await session.click("#tabList");
      const before = held.length;
      await session.click("#syncPackagesBtn");
      await session.waitForStatus((s) => s === "Syncing packages from repository folders...", "the sync to be sent");
      await waitFor("the sync request to reach the silent server", () => held.length > before);
      await session.closeWindow();
    } finally {
      await session.end();
    }
    const status = await waitFor(
      "the program to exit",
      () => fs.existsSync(statusFile) && fs.readFileSync(statusFile, "utf8").trim(),
    );
    assert.equal(status, "0");
  } finally {
    await driver.stop();
    for (const socket of held) socket.destroy();
    silent.close();
    removeDir(dataHome);
  }
});
