"use strict";
// Uploads that the window sends itself, from files the user dropped in it
// from another program (for files picked in its file picker, see
// picker_upload.test.js).
const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const net = require("node:net");
const path = require("node:path");
const {
  startServer,
  startHeaderStrippingProxy,
  startRecordingProxy,
  writeStatus,
  startDriver,
  openWindow,
  tempDir,
  removeDir,
  waitFor,
  exitRecordingWrapper,
  assertStored,
} = require("./fixtures");
const {
  offerDrag,
  dragTo,
  screenPointOf,
  requestClose,
  closeQuestion,
  answerCloseQuestion,
  focusWindow,
  pressKeys,
} = require("./desktop");

const OUTCOME = /^Upload (succeeded|failed|error|cancelled)/;

function writeFile(dir, name, content) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, content);
  return file;
}

async function fillMetadata(session, { os, distro = "", release = "", pkg, version }) {
  await session.script(
    'const os = document.getElementById("os"); os.value = arguments[0]; os.dispatchEvent(new Event("change"));',
    os,
  );
  if (os === "linux") {
    await session.type("#distro", distro);
    await session.type("#release", release);
  }
  await session.type("#package", pkg);
  await session.type("#version", version);
}

const packageName = (session) => session.script('return document.getElementById("packageFileName").textContent;');

// Chooses a file as a user does in the window under test: dragged in from
// another program and dropped on the drop zone. (The test driver keeps the
// web view's file picker to itself.)
async function dropFile(session, file) {
  const source = await offerDrag({ files: [file] });
  try {
    await session.script('document.getElementById("packageFileName").textContent = "";');
    const [x, y] = await screenPointOf(session, "#dropZone");
    await dragTo(x, y);
    await waitFor("the dropped file to be chosen", async () => (await packageName(session)) === path.basename(file));
  } finally {
    await source.stop();
  }
}

async function pressUpload(session) {
  await writeStatus(session, "");
  await session.click("#uploadBtn");
}

async function upload(session) {
  await pressUpload(session);
  return session.waitForStatus((s) => OUTCOME.test(s), "the upload to end");
}

// Every file the server holds, the incoming folder of unfinished uploads
// included.
function heldFiles(root) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (!entry.name.startsWith("index.")) found.push(path.relative(root, full));
    }
  };
  walk(root);
  return found.sort();
}

// A body with its boundary replaced, so two requests compare by content.
function withoutBoundary(upload) {
  const boundary = /boundary=(.*)$/.exec(upload.headers["content-type"])[1];
  return upload.body.toString("latin1").split(boundary).join("BOUNDARY");
}

describe("uploads sent by the window itself", () => {
  let server;
  let driver;
  let dataHome;
  let files;

  before(async () => {
    server = await startServer();
    dataHome = tempDir("stowbench-e2e-home-");
    files = tempDir("stowbench-e2e-native-");
    driver = await startDriver(dataHome);
  });

  after(async () => {
    await driver?.stop();
    await server?.stop();
    removeDir(dataHome);
    removeDir(files);
  });

  async function withWindow(serverUrl, body) {
    const session = await openWindow(driver);
    try {
      await session.type("#serverUrl", serverUrl);
      await body(session);
    } finally {
      await session.end();
    }
  }

  test("dropped files of any content are sent by the window and stored byte for byte", async () => {
    const proxy = await startRecordingProxy(server.url);
    try {
      await withWindow(proxy.url, async (session) => {
        const picked = crypto.randomBytes(3 * 1024 * 1024 + 17);
        const pickedFile = writeFile(files, "tool 1.0 \u00e4.deb", picked);
        await fillMetadata(session, { os: "linux", distro: "debian", release: "12", pkg: "tool", version: "1.0" });
        await dropFile(session, pickedFile);
        assertStored(server.root, await upload(session), "tool 1.0 \u00e4.deb", picked);

        const dropped = crypto.randomBytes(70001);
        const droppedFile = writeFile(files, "dropped.msi", dropped);
        await dropFile(session, droppedFile);
        await fillMetadata(session, { os: "windows", pkg: "dropped", version: "2" });
        assertStored(server.root, await upload(session), "dropped.msi", dropped);
      });
      // The window's own sending announces its body; the page's never does.
      assert.deepEqual(
        proxy.uploads().map((u) => u.headers.expect),
        ["100-continue", "100-continue"],
      );
    } finally {
      await proxy.stop();
    }
  });

  test("a file the window did not see chosen is handed over and goes out as the same request as a chosen one", async () => {
    const proxy = await startRecordingProxy(server.url);
    try {
      const content = Buffer.concat([Buffer.from("same bytes\r\n"), crypto.randomBytes(5000)]);
      const file = writeFile(files, 'same "name" \u00e4.txt', content);
      const fields = { os: "linux", distro: "debian", release: "12", pkg: "same", version: "1" };
      await withWindow(proxy.url, async (session) => {
        await fillMetadata(session, { ...fields, version: "via-page" });
        // Set by the test driver, not chosen in the window: the page hands its bytes over.
        await session.chooseFile("#packageFileInput", file);
        assert.match(await upload(session), /^Upload succeeded:\n/);
        await fillMetadata(session, { ...fields, version: "via-view" });
        await dropFile(session, file);
        assert.match(await upload(session), /^Upload succeeded:\n/);
      });
      const [handed, fromWindow] = proxy.uploads();
      // Both built by the shell's form and sent by its upload, which announces its body.
      for (const sent of [handed, fromWindow]) {
        assert.equal(sent.headers.expect, "100-continue");
        assert.match(sent.headers["content-type"], /^multipart\/form-data; boundary=----WebKitFormBoundary\w{16}$/);
      }
      for (const name of ["origin", "user-agent", "accept", "content-length"]) {
        assert.equal(fromWindow.headers[name], handed.headers[name], name);
      }
      // Only the versions differ, so that the server stores both.
      assert.equal(
        withoutBoundary(fromWindow).replace("\r\nvia-view\r\n", "\r\nvia-page\r\n"),
        withoutBoundary(handed),
      );
    } finally {
      await proxy.stop();
    }
  });

  test("a file changed after it was chosen is refused and nothing is sent", async () => {
    const proxy = await startRecordingProxy(server.url);
    try {
      await withWindow(proxy.url, async (session) => {
        const file = writeFile(files, "changing.deb", "first content\n");
        await fillMetadata(session, { os: "windows", pkg: "changing", version: "1" });
        await dropFile(session, file);
        fs.appendFileSync(file, "more\n");
        assert.match(await upload(session), /^Upload error: Error: changing\.deb changed since it was chosen/);
      });
      assert.deepEqual(proxy.uploads(), []);
    } finally {
      await proxy.stop();
    }
  });

  test("Cancel during the send aborts the request and the server keeps nothing", async () => {
    const proxy = await startRecordingProxy(server.url, { bytesPerSecond: 4 * 1024 * 1024 });
    try {
      const before = heldFiles(server.root);
      await withWindow(proxy.url, async (session) => {
        const file = writeFile(files, "cancelled.bin", crypto.randomBytes(64 * 1024 * 1024));
        await fillMetadata(session, { os: "windows", pkg: "cancelled", version: "1" });
        await dropFile(session, file);
        await pressUpload(session);
        await waitFor("bytes on their way", async () =>
          /^Sending: [1-9]\d*% /.test(
            await session.script('return document.getElementById("uploadProgressText").textContent;'),
          ),
        );
        assert.equal(await session.status(), "Uploading package...");
        await session.click("#cancelUploadBtn");
        await session.waitForStatus((s) => s === "Upload cancelled.", "the cancel to be reported");
        assert.equal(await session.script('return document.getElementById("uploadBtn").disabled;'), false);
        assert.equal(
          await session.script('return document.getElementById("uploadProgress").classList.contains("hidden");'),
          true,
        );
      });
      const [cancelled] = proxy.uploads();
      assert.equal(cancelled.ended, false, "the request was aborted, not completed");
      await waitFor("the server to drop the partial upload", () => heldFiles(server.root).length === before.length);
      assert.deepEqual(heldFiles(server.root), before);
    } finally {
      await proxy.stop();
    }
  });

  test("closing the window asks first while an upload runs; Keep goes on, Quit ends it with status 0", async () => {
    const proxy = await startRecordingProxy(server.url, { bytesPerSecond: 2 * 1024 * 1024 });
    const { wrapper, statusFile } = exitRecordingWrapper(dataHome);
    const before = heldFiles(server.root);
    const session = await openWindow(driver, wrapper);
    try {
      await session.type("#serverUrl", proxy.url);
      const file = writeFile(files, "long.bin", crypto.randomBytes(48 * 1024 * 1024));
      await fillMetadata(session, { os: "windows", pkg: "long", version: "1" });
      await dropFile(session, file);
      await pressUpload(session);
      await session.waitForStatus((s) => s === "Uploading package...", "the upload to be sending");

      requestClose();
      const keep = await waitFor("the close question", closeQuestion);
      answerCloseQuestion(keep, "Keep uploading");
      await waitFor("the question to go", () => closeQuestion() === null);
      assert.equal(await session.status(), "Uploading package...");

      requestClose();
      const quit = await waitFor("the close question again", closeQuestion);
      answerCloseQuestion(quit, "Quit");
      const status = await waitFor(
        "the program to exit",
        () => fs.existsSync(statusFile) && fs.readFileSync(statusFile, "utf8").trim(),
      );
      assert.equal(status, "0");
      await waitFor("the server to drop the partial upload", () => heldFiles(server.root).length === before.length);
    } finally {
      await session.end();
      await proxy.stop();
    }
  });

  test("a file name the server would refuse is refused before anything is read or sent", async () => {
    const proxy = await startRecordingProxy(server.url);
    try {
      await withWindow(proxy.url, async (session) => {
        // 250 bytes: the file system takes it, its checksum file name (259) the server does not.
        const file = writeFile(files, "n".repeat(246) + ".deb", "named");
        await fillMetadata(session, { os: "windows", pkg: "named", version: "1" });
        await dropFile(session, file);
        await pressUpload(session);
        const status = await session.waitForStatus((s) => s !== "", "the check's answer");
        assert.equal(
          status,
          "File name too long: its checksum file name would be 259 bytes, and the server takes at most 255. Shorten the name to 246 bytes or fewer.",
        );
        assert.deepEqual(proxy.uploads(), [], "nothing was sent");
      });
    } finally {
      await proxy.stop();
    }
  });

  test("Ctrl+W and Ctrl+Q close as the close button does: during an upload they ask first", async () => {
    const proxy = await startRecordingProxy(server.url, { bytesPerSecond: 2 * 1024 * 1024 });
    const { wrapper, statusFile } = exitRecordingWrapper(dataHome);
    const session = await openWindow(driver, wrapper);
    try {
      await session.type("#serverUrl", proxy.url);
      const file = writeFile(files, "keys.bin", crypto.randomBytes(48 * 1024 * 1024));
      await fillMetadata(session, { os: "windows", pkg: "keys", version: "1" });
      await dropFile(session, file);
      await pressUpload(session);
      await session.waitForStatus((s) => s === "Uploading package...", "the upload to be sending");

      await focusWindow("^Stowbench UI$");
      pressKeys("ctrl+w");
      answerCloseQuestion(await waitFor("the close question after Ctrl+W", closeQuestion), "Keep uploading");
      await waitFor("the question to go", () => closeQuestion() === null);
      assert.equal(await session.status(), "Uploading package...");

      await focusWindow("^Stowbench UI$");
      pressKeys("ctrl+q");
      answerCloseQuestion(await waitFor("the close question after Ctrl+Q", closeQuestion), "Quit");
      const status = await waitFor(
        "the program to exit",
        () => fs.existsSync(statusFile) && fs.readFileSync(statusFile, "utf8").trim(),
      );
      assert.equal(status, "0");
    } finally {
      await session.end();
      await proxy.stop();
    }
  });

  test("the close question follows the upload: when the upload ends while it is open, it goes and the window closes", async () => {
    const proxy = await startRecordingProxy(server.url, { bytesPerSecond: 8 * 1024 * 1024 });
    const { wrapper, statusFile } = exitRecordingWrapper(dataHome);
    const session = await openWindow(driver, wrapper);
    try {
      await session.type("#serverUrl", proxy.url);
      const content = crypto.randomBytes(24 * 1024 * 1024);
      const file = writeFile(files, "raced.bin", content);
      await fillMetadata(session, { os: "windows", pkg: "raced", version: "1" });
      await dropFile(session, file);
      await pressUpload(session);
      await session.waitForStatus((s) => s === "Uploading package...", "the upload to be sending");

      requestClose();
      await waitFor("the close question", closeQuestion);
      // Nobody answers: the upload ends, and with it the question.
      await waitFor("the close question to go once the upload ended", () => closeQuestion() === null, 60000);
      const status = await waitFor(
        "the program to exit",
        () => fs.existsSync(statusFile) && fs.readFileSync(statusFile, "utf8").trim(),
      );
      assert.equal(status, "0");
      const [raced] = proxy.uploads();
      assert.equal(raced.ended, true, "the request was completed, not aborted");
      const stored = heldFiles(server.root).filter((name) => path.basename(name) === "raced.bin");
      assert.equal(stored.length, 1, "the upload is stored");
      assert.ok(fs.readFileSync(path.join(server.root, stored[0])).equals(content), "stored byte for byte");
    } finally {
      await session.end();
      await proxy.stop();
    }
  });

  test("a server that breaks the connection off gets the client core's words, as the command does, and no unreachable hint", async () => {
    // Reads the request's head, then drops the connection.
    let connections = 0;
    const dropping = net.createServer((socket) => {
      connections += 1;
      let head = "";
      socket.on("data", (chunk) => {
        head += chunk.toString("latin1");
        if (head.includes("\r\n\r\n")) socket.destroy();
      });
      socket.on("error", () => {});
    });
    await new Promise((resolve) => dropping.listen(0, "127.0.0.1", resolve));
    const address = `http://127.0.0.1:${dropping.address().port}`;
    try {
      await withWindow(address, async (session) => {
        const file = writeFile(files, "dropped.zip", crypto.randomBytes(64 * 1024));
        await fillMetadata(session, { os: "windows", pkg: "dropped", version: "1" });
        await dropFile(session, file);
        const status = await upload(session);
        assert.match(status, new RegExp(`^Upload error: Error: the connection to ${address} was broken$`));
        assert.equal(status.includes("Could not reach"), false, status);
      });
      assert.equal(connections, 1);
    } finally {
      await new Promise((resolve) => dropping.close(resolve));
    }
  });

  test("an answer the page may not read ends in an error; a body too large in the server's 413", async () => {
    const stripping = await startHeaderStrippingProxy(server.url);
    const small = await startServer({ maxUploadBytes: 4096 });
    try {
      await withWindow(stripping.url, async (session) => {
        const file = writeFile(files, "unreadable-answer.deb", "content\n");
        await fillMetadata(session, { os: "windows", pkg: "cors", version: "1" });
        await dropFile(session, file);
        assert.match(
          await upload(session),
          /^Upload error: Error: the server's answer carries no Access-Control-Allow-Origin/,
        );

        await session.type("#serverUrl", small.url);
        await dropFile(session, writeFile(files, "too-large.deb", crypto.randomBytes(8192)));
        const status = await upload(session);
        assert.match(status, /^Upload failed \(413\): .*exceeds the limit of 4096 bytes/);
      });
      assert.deepEqual(heldFiles(small.root), []);
    } finally {
      await stripping.stop();
      await small.stop();
    }
  });
});
