"use strict";
// Files dragged in from another program, as from a file manager: a separate
// GTK process offers them and xdotool moves the pointer, so the drop goes
// through the X server and WebKitGTK exactly as a user's would.
const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { writeStatus, startServer, startDriver, openWindow, tempDir, removeDir, waitFor } = require("./fixtures");
const { offerDrag, dragTo, screenPointOf, pause } = require("./desktop");

const displayedNames = (session) =>
  session.script(
    'return [document.getElementById("packageFileName").textContent, document.getElementById("checksumFileName").textContent];',
  );

describe("dropping files from another program on the real window", () => {
  let server;
  let driver;
  let dataHome;
  let files;
  let session;

  before(async () => {
    server = await startServer();
    dataHome = tempDir("stowbench-e2e-home-");
    files = tempDir("stowbench-e2e-drop-");
    fs.writeFileSync(path.join(files, "tool_2.0.tar.gz"), "dropped package bytes\n");
    fs.writeFileSync(path.join(files, "tool_2.0.tar.gz.checksum"), "not read by the page\n");
    fs.writeFileSync(path.join(files, "other.bin"), "other\n");
    driver = await startDriver(dataHome);
    session = await openWindow(driver);
    await session.type("#serverUrl", server.url);
  });

  after(async () => {
    await session?.end();
    await driver?.stop();
    await server?.stop();
    removeDir(dataHome);
    removeDir(files);
  });

  // The picker first, so that a drop has an earlier choice to replace or keep;
  // the same file each time, as a user picking it again after a drop would.
  async function pickEarlierFile() {
    await session.chooseFile("#packageFileInput", path.join(files, "other.bin"));
    await waitFor("the picked file to be chosen", async () => (await displayedNames(session))[0] === "other.bin");
  }

  async function dropOnZone(offer) {
    const source = await offerDrag(offer);
    try {
      await writeStatus(session, "before");
      const [x, y] = await screenPointOf(session, "#dropZone");
      const highlighted = await dragTo(x, y, () =>
        waitFor(
          "the drop zone to highlight",
          () => session.script('return document.getElementById("dropZone").classList.contains("dragging");'),
          5000,
        ),
      );
      assert.equal(highlighted, true);
      await waitFor(
        "the highlight to end",
        async () =>
          !(await session.script('return document.getElementById("dropZone").classList.contains("dragging");')),
      );
    } finally {
      await source.stop();
    }
  }

  test("a package dropped with its checksum file, in either order, becomes the package file and uploads", async () => {
    const pkg = path.join(files, "tool_2.0.tar.gz");
    for (const order of [
      [pkg, `${pkg}.checksum`],
      [`${pkg}.checksum`, pkg],
    ]) {
      await pickEarlierFile();
      await dropOnZone({ files: order });
      await waitFor(
        "the dropped package to be chosen",
        async () => (await displayedNames(session))[0] === "tool_2.0.tar.gz",
      );
      assert.deepEqual(await displayedNames(session), ["tool_2.0.tar.gz", "tool_2.0.tar.gz.checksum (auto)"]);
      assert.equal(await session.status(), "before");
    }

    await session.script(
      'document.getElementById("os").value = "windows"; document.getElementById("os").dispatchEvent(new Event("change"));',
    );
    await session.type("#package", "tool");
    await session.type("#version", "2.0");
    await session.click("#uploadBtn");
    const status = await session.waitForStatus((s) => /^Upload (succeeded|failed|error)/.test(s), "the upload to end");
    assert.match(status, /^Upload succeeded:\n/);
    assert.equal(
      fs.readFileSync(path.join(server.root, "windows", "tool", "2.0", "tool_2.0.tar.gz"), "utf8"),
      "dropped package bytes\n",
    );
  });

  test("a drop without a usable file reports it and keeps the earlier choice", async () => {
    await pickEarlierFile();
    const cases = [
      ["only a checksum file", { files: [path.join(files, "tool_2.0.tar.gz.checksum")] }],
      ["a piece of text", { text: "some selected text" }],
    ];
    for (const [what, offer] of cases) {
      await dropOnZone(offer);
      await session.waitForStatus((s) => s === "No valid package file detected.", `the report for ${what}`);
      assert.deepEqual(await displayedNames(session), ["other.bin", "other.bin.checksum (auto)"], what);
    }
  });

  test("a file dropped outside the drop zone leaves the window on its page", async () => {
    const source = await offerDrag({ files: [path.join(files, "other.bin")] });
    try {
      await writeStatus(session, "still here");
      const [x, y] = await screenPointOf(session, "h1");
      await dragTo(x, y);
      // The window would have gone to the file: nothing of the page would answer.
      await pause(500);
      assert.equal(await session.script("return location.href;"), "stowbench://localhost/");
      assert.equal(await session.status(), "still here");
    } finally {
      await source.stop();
    }
  });
});
