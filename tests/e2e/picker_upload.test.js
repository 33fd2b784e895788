"use strict";
// An upload from the file picker in the program as shipped. Under the test
// driver WebKit answers the picker itself, so here nothing drives the page
// but the keyboard through the X server, as a user would: the window's own
// GTK dialog chooses the file, and the status line is read off the screen
// by copying it.
const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const {
  startServer,
  startRecordingProxy,
  startProgram,
  tempDir,
  removeDir,
  waitFor,
  assertStored,
} = require("./fixtures");
const { pressKeys, typeText, focusWindow, chooseInPicker, statusShown } = require("./desktop");

const WINDOW = "^Stowbench UI$";
const OUTCOME = /^Upload (succeeded|failed|error|cancelled)/;

// Waits until the status line shows what `wanted` accepts; the failure says
// what the user saw instead.
async function waitForStatus(what, wanted, timeoutMs) {
  let shown = "";
  try {
    return await waitFor(
      what,
      async () => {
        shown = await statusShown(WINDOW);
        return wanted(shown) && shown;
      },
      timeoutMs,
      500,
    );
  } catch (err) {
    throw new Error(`the window showed ${JSON.stringify(shown)} instead of ${what}`, { cause: err });
  }
}

describe("an upload from the window's file picker", () => {
  let server;
  let proxy;
  let home;
  let files;
  let program;

  before(async () => {
    server = await startServer();
    proxy = await startRecordingProxy(server.url);
    home = tempDir("stowbench-e2e-home-");
    files = tempDir("stowbench-e2e-picked-");
  });

  after(async () => {
    await program?.stop();
    await proxy?.stop();
    await server?.stop();
    removeDir(home);
    removeDir(files);
  });

  test("is sent by the window itself, stored byte for byte and reported", async () => {
    const name = "picked tool-2.0.deb";
    const content = crypto.randomBytes(3 * 1024 * 1024 + 17);
    const file = path.join(files, name);
    fs.writeFileSync(file, content);

    program = startProgram(home);
    await focusWindow(WINDOW, 60000, program);
    await waitForStatus("the page's start-up message", (s) => s !== "", 30000);

    // Keyboard order: the selected tab, Server URL, Save Endpoint, Access
    // Token, Save Token, Forget Token, OS, Distro, Release, Package Name,
    // Version, Select Package File, Upload.
    pressKeys("Tab", "Tab", "ctrl+a");
    typeText(proxy.url);
    pressKeys("Tab", "Return");
    await waitForStatus("the endpoint saved", (s) => s === `Saved endpoint: ${proxy.url}`, 10000);

    pressKeys("Tab", "Tab", "Tab", "Tab", "Tab");
    for (const value of ["debian", "12", "picked", "2.0"]) {
      typeText(value);
      pressKeys("Tab");
    }
    pressKeys("Return");
    await chooseInPicker(file);

    await focusWindow(WINDOW);
    pressKeys("Tab", "Return");
    const status = await waitForStatus("an upload outcome", (s) => OUTCOME.test(s), 60000);

    const uploads = proxy.uploads();
    assert.equal(uploads.length, 1, "one upload request");
    // The window's own sending announces its body; the page's never does.
    assert.equal(
      uploads[0].headers.expect,
      "100-continue",
      "the page sent the picked file itself: the window did not take it from its picker",
    );

    const record = assertStored(server.root, status, name, content);
    assert.equal(record.stored_path, `linux/debian/12/picked/2.0/${name}`, "the metadata typed in the window");
  });
});
