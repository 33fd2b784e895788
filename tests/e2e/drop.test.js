"use strict";
// Files dragged in from another program, as from a file manager: a separate
// GTK process offers them and xdotool moves the pointer, so the drop goes
// through the X server and WebKitGTK exactly as a user's would.
const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const readline = require("node:readline");
const { writeStatus, startServer, startDriver, openWindow, tempDir, removeDir, waitFor } = require("./fixtures");

const SOURCE_X = 1200;
const SOURCE_Y = 80;

function dragSourcePath() {
  const value = process.env.STOWBENCH_DRAG_SOURCE;
  if (!value) throw new Error("STOWBENCH_DRAG_SOURCE is not set: run this suite through ctest");
  return value;
}

// Starts the drag source offering files (absolute paths) or, with text, a
// piece of plain text; resolves once its window is on screen.
async function offerDrag(offer) {
  const args = [
    String(SOURCE_X),
    String(SOURCE_Y),
    ...(offer.text !== undefined ? ["--text", offer.text] : offer.files),
  ];
  const child = spawn(dragSourcePath(), args, { stdio: ["ignore", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    lines.once("line", resolve);
    child.once("exit", (code) => reject(new Error(`drag source exited with ${code}`)));
  });
  return {
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      await exited;
    },
  };
}

const xdotool = (...args) => execFileSync("xdotool", args.map(String));
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Presses on the drag source, moves in steps to (x, y) in screen pixels and,
// while still holding, runs duringHover; then releases there.
async function dragTo(x, y, duringHover = async () => {}) {
  xdotool("mousemove", SOURCE_X + 80, SOURCE_Y + 40);
  await pause(100);
  xdotool("mousedown", 1);
  const steps = 12;
  for (let i = 1; i <= steps; i += 1) {
    const px = Math.round(SOURCE_X + 80 + ((x - SOURCE_X - 80) * i) / steps);
    const py = Math.round(SOURCE_Y + 40 + ((y - SOURCE_Y - 40) * i) / steps);
    xdotool("mousemove", px, py);
    // X drag-and-drop is a conversation between two processes; each step
    // gives it a moment, as a hand would.
    await pause(40);
  }
  xdotool("mousemove", x + 2, y + 2);
  await pause(100);
  const seen = await duringHover();
  xdotool("mouseup", 1);
  return seen;
}

async function screenPointOf(session, css) {
  const rect = await session.windowRect();
  const box = await session.script(
    "const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
    css,
  );
  return [Math.round(rect.x + box[0]), Math.round(rect.y + box[1])];
}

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
