"use strict";
// A row's Download in the real window against the reference server: the
// window's own save dialog (answered through the X server, as a user
// would), the file checked against the record and saved byte for byte, a
// stored file changed on disk refused, a connection cut mid-download
// resumed, and Cancel, which keeps only the part that the next Download
// resumes from.
const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const {
  showPackageList,
  writeStatus,
  startServer,
  startDriver,
  openWindow,
  tempDir,
  removeDir,
  waitFor,
  exitRecordingWrapper,
} = require("./fixtures");
const {
  focusWindow,
  pressKeys,
  visibleWindows,
  requestClose,
  closeQuestion,
  answerCloseQuestion,
} = require("./desktop");

// How a download ends in the status line.
const ENDED = (s) => /^(Saved |Not saved|Download (failed|error|cancelled))/.test(s);
const sha256 = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

function placePackage(root, version, content) {
  const name = `hello_${version}_amd64.deb`;
  const folder = path.join(root, "linux", "debian", "12", "hello", version);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, name), content);
  fs.writeFileSync(path.join(folder, `${name}.checksum`), `${sha256(content)}  ${name}\n`);
  return { name, stored: path.join(folder, name), content };
}

// Stands between the window and the server: records every download
// request, and on demand cuts the next package download after some bytes
// or lets download bodies through at a slow rate.
async function startFaultProxy(targetUrl) {
  const target = new URL(targetUrl);
  const downloads = [];
  const plan = { cutAfter: null, bytesPerSecond: 0 };
  const proxy = http.createServer((req, res) => {
    const isDownload = req.url.startsWith("/packages/download?");
    const isPackage = isDownload && !new URLSearchParams(req.url.split("?")[1]).get("file").endsWith(".checksum");
    if (isDownload) downloads.push({ path: req.url, headers: req.headers });
    const cutAfter = isPackage ? plan.cutAfter : null;
    if (cutAfter !== null) plan.cutAfter = null;
    const upstream = http.request(
      {
        host: target.hostname,
        port: target.port,
        method: req.method,
        path: req.url,
        headers: { ...req.headers, host: target.host },
      },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        let sent = 0;
        answer.on("data", (chunk) => {
          if (cutAfter !== null && sent + chunk.length >= cutAfter) {
            answer.destroy();
            res.write(chunk.subarray(0, cutAfter - sent), () => res.socket.destroy());
            return;
          }
          sent += chunk.length;
          res.write(chunk);
          if (isPackage && plan.bytesPerSecond > 0) {
            answer.pause();
            setTimeout(() => answer.resume(), (chunk.length * 1000) / plan.bytesPerSecond);
          }
        });
        answer.on("end", () => res.end());
      },
    );
    upstream.on("error", (err) => res.destroy(err));
    res.on("close", () => upstream.destroy());
    req.pipe(upstream);
  });
  await new Promise((r) => proxy.listen(0, "127.0.0.1", r));
  return {
    url: `http://127.0.0.1:${proxy.address().port}`,
    plan,
    // The requests for the package file `name`, in order.
    downloadsOf: (name) => downloads.filter((d) => new URLSearchParams(d.path.split("?")[1]).get("file") === name),
    stop: () =>
      new Promise((r) => {
        proxy.closeAllConnections();
        proxy.close(r);
      }),
  };
}

// The download folder the save dialog opens in, set through the desktop's
// user-dirs file below a config folder of `dataHome`; { config, downloads }.
function downloadFolder(dataHome) {
  const downloads = tempDir("stowbench-e2e-downloads-");
  const config = path.join(dataHome, "config");
  fs.mkdirSync(config, { recursive: true });
  fs.writeFileSync(path.join(config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  return { config, downloads };
}

// Presses the row's Download of `name` and saves under the name the dialog
// offers, in the download folder.
async function pressDownload(session, name) {
  await writeStatus(session, "");
  await session.click(`[aria-label="Download ${name}"]`);
  const dialog = await focusWindow("^Save Package$", 30000);
  // The dialog may still be reading the folder when the first Return
  // comes; a user would press again.
  for (let attempt = 0; visibleWindows("^Save Package$").includes(dialog); attempt += 1) {
    assert.ok(attempt < 10, "the save dialog did not take the offered name");
    pressKeys("Return");
    await pause(500);
  }
}

// The status a download ends with; a loaded machine may take a while to
// read the keyring, so the wait is longer than a click's.
const downloadEnd = (session, what) =>
  waitFor(
    what,
    async () => {
      const status = await session.status();
      return ENDED(status) && status;
    },
    60000,
  );

const rowNote = (session, name) =>
  session.script(
    'return document.querySelector(`[aria-label="Download ${arguments[0]}"]`).closest("td").querySelector(".row-note")?.textContent ?? "";',
    name,
  );

// The bytes a running download shows in its row, once some have come.
const rowBytesShown = (session) =>
  waitFor("bytes in the row", async () => {
    const text = await session.script('return document.querySelector(".row-bytes")?.textContent ?? "";');
    return /^[1-9][\d.]* (B|KiB|MiB) of /.test(text) && text;
  });

describe("a row's Download in the real window", () => {
  let server;
  let proxy;
  let driver;
  let dataHome;
  let downloads;
  let session;
  const packages = {};

  before(async () => {
    server = await startServer();
    proxy = await startFaultProxy(server.url);
    dataHome = tempDir("stowbench-e2e-home-");
    let config;
    ({ config, downloads } = downloadFolder(dataHome));
    for (const [version, size] of [
      ["1.4.0", 3 * 1024 * 1024 + 5],
      ["1.3.0", 3 * 1024 * 1024 + 7],
      ["1.2.0", 64 * 1024 + 3],
      ["1.1.0", 2 * 1024 * 1024 + 1],
      ["1.0.0", 2 * 1024 * 1024 + 9],
    ]) {
      packages[version] = placePackage(server.root, version, crypto.randomBytes(size));
    }
    const synced = await fetch(`${server.url}/packages/sync`, { method: "POST" });
    assert.equal(synced.status, 200, await synced.text());

    driver = await startDriver(dataHome, { XDG_CONFIG_HOME: config, GSETTINGS_BACKEND: "memory" });
    session = await openWindow(driver);
    await session.type("#serverUrl", proxy.url);
    await session.click("#saveServerUrl");
    await showPackageList(session, { pkg: "hello" }, "Loaded 5 package records.");
  });

  after(async () => {
    await session?.end();
    await driver?.stop();
    await proxy?.stop();
    await server?.stop();
    removeDir(dataHome);
    removeDir(downloads);
  });

  // Saves the row's file; resolves with the status the download ends with.
  async function download(name, ending) {
    await pressDownload(session, name);
    return session.waitForStatus(ending, `the end of the download of ${name}`);
  }

  test("saves the file the row names, verified and byte for byte, with no part left", async () => {
    const { name, content } = packages["1.2.0"];
    const status = await download(name, ENDED);
    assert.equal(status, `Saved ${name} (verified)`);
    assert.ok(fs.readFileSync(path.join(downloads, name)).equals(content), "the saved file is the stored one");
    assert.equal(fs.existsSync(path.join(downloads, `${name}.part`)), false);
    assert.equal(await rowNote(session, name), "Saved (verified)");
    // The stored checksum file was read to compare with, too.
    assert.equal(proxy.downloadsOf(`${name}.checksum`).length, 1);
  });

  test("resumes with a range request when the server drops the connection mid-download", async () => {
    const { name, content } = packages["1.4.0"];
    const cutAt = 1024 * 1024;
    proxy.plan.cutAfter = cutAt;
    const status = await download(name, ENDED);
    assert.equal(status, `Saved ${name} (verified)`);
    assert.ok(fs.readFileSync(path.join(downloads, name)).equals(content), "the resumed file is the stored one");
    const requests = proxy.downloadsOf(name);
    assert.equal(requests.length, 2, "one request cut, one resumed");
    assert.equal(requests[0].headers.range, undefined);
    assert.equal(requests[1].headers.range, `bytes=${cutAt}-`);
    assert.equal(requests[1].headers["if-range"], `"${sha256(content)}"`);
  });

  test("refuses a stored file that was changed on disk and leaves nothing at the destination", async () => {
    const { name, stored, content } = packages["1.3.0"];
    const changed = Buffer.from(content);
    changed[changed.length >> 1] ^= 0xff;
    fs.writeFileSync(stored, changed);
    const status = await download(name, ENDED);
    assert.match(status, new RegExp(`^Not saved: ${name.replace(/\./g, "\\.")} does not match the server's checksum`));
    assert.equal(fs.existsSync(path.join(downloads, name)), false, "no file at the destination");
    assert.equal(fs.existsSync(path.join(downloads, `${name}.part`)), false, "no part either");
    assert.equal(await rowNote(session, name), "Not saved: checksum mismatch");
  });

  test("Cancel keeps only the part, and Download again resumes from it", async () => {
    const { name, content } = packages["1.1.0"];
    proxy.plan.bytesPerSecond = 256 * 1024;
    const part = path.join(downloads, `${name}.part`);
    try {
      await pressDownload(session, name);
      // The row shows the bytes as they come.
      assert.match(await rowBytesShown(session), / of 2\.0 MiB$/);
      await session.click(`[aria-label="Cancel the download of ${name}"]`);
      await session.waitForStatus((s) => s === "Download cancelled.", "the cancelled download");
      assert.equal(await rowNote(session, name), "Cancelled; Download resumes");
      assert.equal(fs.existsSync(path.join(downloads, name)), false, "no file at the destination");
      const kept = fs.statSync(part).size;
      assert.ok(kept > 0 && kept < content.length, `a part of ${kept} bytes`);
      assert.ok(fs.readFileSync(part).equals(content.subarray(0, kept)), "the part is the file's start");

      proxy.plan.bytesPerSecond = 0;
      const status = await download(name, ENDED);
      assert.equal(status, `Saved ${name} (verified)`);
      assert.ok(fs.readFileSync(path.join(downloads, name)).equals(content), "the resumed file is the stored one");
      assert.equal(fs.existsSync(part), false);
      const requests = proxy.downloadsOf(name);
      assert.equal(requests.at(-1).headers.range, `bytes=${kept}-`, "the second Download asked for the rest");
      assert.equal(requests.at(-1).headers["if-range"], `"${sha256(content)}"`, "of the file the row names only");
    } finally {
      proxy.plan.bytesPerSecond = 0;
    }
  });

  test("a part of a file the server has since replaced under its name is never finished with the new file's tail", async () => {
    const { name, content } = packages["1.0.0"];
    const part = path.join(downloads, `${name}.part`);
    proxy.plan.bytesPerSecond = 256 * 1024;
    try {
      await pressDownload(session, name);
      await rowBytesShown(session);
      await session.click(`[aria-label="Cancel the download of ${name}"]`);
      await session.waitForStatus((s) => s === "Download cancelled.", "the cancelled download");
    } finally {
      proxy.plan.bytesPerSecond = 0;
    }
    const kept = fs.statSync(part).size;
    assert.ok(fs.readFileSync(part).equals(content.subarray(0, kept)), "the part is the old file's start");

    // Another file under the same name: the old record removed, the new one synced.
    const identity = new URLSearchParams({
      os: "linux",
      distro: "debian",
      release: "12",
      package: "hello",
      version: "1.0.0",
      filename: name,
    });
    const removed = await fetch(`${server.url}/packages?${identity}`, { method: "DELETE" });
    assert.equal(removed.status, 200, await removed.text());
    const replacement = crypto.randomBytes(content.length + 11);
    packages["1.0.0"] = placePackage(server.root, "1.0.0", replacement);
    const synced = await fetch(`${server.url}/packages/sync`, { method: "POST" });
    assert.equal(synced.status, 200, await synced.text());

    // The row still names the old record: the server's file is not it, said clearly.
    let status = await download(name, ENDED);
    assert.match(status, new RegExp(`^Not saved: ${name.replace(/\./g, "\\.")} does not match the server's checksum`));
    assert.equal(fs.existsSync(path.join(downloads, name)), false, "no file at the destination");

    // Loaded afresh, the row names the new record; a part of the old file is
    // left as an earlier run would leave it.
    fs.writeFileSync(part, content.subarray(0, kept));
    await writeStatus(session, "");
    await session.click("#loadListBtn");
    await session.waitForStatus((s) => s === "Loaded 5 package records.", "the list loaded afresh");
    status = await download(name, ENDED);
    assert.equal(status, `Saved ${name} (verified)`);
    assert.ok(fs.readFileSync(path.join(downloads, name)).equals(replacement), "the saved file is the new one whole");
    assert.equal(fs.existsSync(part), false);
    // The rest asked for under the record's digest, then, as the whole did
    // not hash as the record says, the file once more whole.
    assert.deepEqual(
      proxy
        .downloadsOf(name)
        .slice(-2)
        .map(({ headers }) => [headers.range, headers["if-range"]]),
      [
        [`bytes=${kept}-`, `"${sha256(replacement)}"`],
        [undefined, undefined],
      ],
    );
  });
});

describe("closing the window while a download runs", () => {
  let server;
  let proxy;
  let driver;
  let dataHome;
  let downloads;
  let hello;

  before(async () => {
    server = await startServer();
    proxy = await startFaultProxy(server.url);
    dataHome = tempDir("stowbench-e2e-home-");
    let config;
    ({ config, downloads } = downloadFolder(dataHome));
    hello = placePackage(server.root, "2.0.0", crypto.randomBytes(4 * 1024 * 1024 + 3));
    const synced = await fetch(`${server.url}/packages/sync`, { method: "POST" });
    assert.equal(synced.status, 200, await synced.text());
    driver = await startDriver(dataHome, { XDG_CONFIG_HOME: config, GSETTINGS_BACKEND: "memory" });
  });

  after(async () => {
    await driver?.stop();
    await proxy?.stop();
    await server?.stop();
    removeDir(dataHome);
    removeDir(downloads);
  });

  // A window whose exit status is recorded, with a slowed download of the
  // package running; { session, statusFile }.
  async function windowDownloading() {
    fs.rmSync(path.join(downloads, hello.name), { force: true });
    fs.rmSync(path.join(downloads, `${hello.name}.part`), { force: true });
    const { wrapper, statusFile } = exitRecordingWrapper(dataHome);
    const session = await openWindow(driver, wrapper);
    await session.type("#serverUrl", proxy.url);
    await session.click("#saveServerUrl");
    await showPackageList(session, { pkg: "hello" }, "Loaded 1 package records.");
    proxy.plan.bytesPerSecond = 256 * 1024;
    await pressDownload(session, hello.name);
    await rowBytesShown(session);
    return { session, statusFile };
  }

  const exitStatus = (statusFile) =>
    waitFor("the program to exit", () => fs.existsSync(statusFile) && fs.readFileSync(statusFile, "utf8").trim());
  const downloadQuestion = () => visibleWindows("^Download in progress$").at(-1) ?? null;

  test("asks first; Keep goes on, Quit cancels it, keeps the part and ends with status 0", async () => {
    const { session, statusFile } = await windowDownloading();
    try {
      requestClose();
      answerCloseQuestion(await waitFor("the download's close question", downloadQuestion), "Keep downloading");
      await waitFor("the question to go", () => closeQuestion() === null);
      const before = await session.script('return document.querySelector(".row-bytes")?.textContent ?? "";');
      assert.match(before, / of 4\.0 MiB$/, "the download still runs");

      requestClose();
      answerCloseQuestion(await waitFor("the close question again", downloadQuestion), "Quit");
      assert.equal(await exitStatus(statusFile), "0");
    } finally {
      proxy.plan.bytesPerSecond = 0;
      await session.end().catch(() => {});
    }
    assert.equal(fs.existsSync(path.join(downloads, hello.name)), false, "no file at the destination");
    const kept = fs.statSync(path.join(downloads, `${hello.name}.part`)).size;
    assert.ok(kept > 0 && kept < hello.content.length, `a part of ${kept} bytes for the next Download to resume`);
  });

  test("the question follows the download: when it ends while the question is open, the window closes", async () => {
    const { session, statusFile } = await windowDownloading();
    try {
      requestClose();
      await waitFor("the download's close question", downloadQuestion);
      proxy.plan.bytesPerSecond = 0;
      assert.equal(await exitStatus(statusFile), "0");
      assert.equal(closeQuestion(), null);
    } finally {
      proxy.plan.bytesPerSecond = 0;
      await session.end().catch(() => {});
    }
    assert.ok(fs.readFileSync(path.join(downloads, hello.name)).equals(hello.content), "the file was saved whole");
    assert.equal(fs.existsSync(path.join(downloads, `${hello.name}.part`)), false);
  });
});

describe("Download from a server that wants tokens, the token in the desktop's keyring", () => {
  let server;
  let driver;
  let dataHome;
  let downloads;
  const packages = {};

  before(async () => {
    server = await startServer({ tokens: { desk: "read,sync", writer: "upload" } });
    for (const [version, size] of [
      ["3.1.0", 512 * 1024 + 1],
      ["3.0.0", 256 * 1024 + 3],
    ]) {
      packages[version] = placePackage(server.root, version, crypto.randomBytes(size));
    }
    const synced = await server.request("/packages/sync", { method: "POST", token: server.tokens.desk });
    assert.equal(synced.status, 200, synced.body);
    dataHome = tempDir("stowbench-e2e-home-");
    let config;
    ({ config, downloads } = downloadFolder(dataHome));
    driver = await startDriver(dataHome, { XDG_CONFIG_HOME: config, GSETTINGS_BACKEND: "memory" });
  });

  after(async () => {
    await driver?.stop();
    await server?.stop();
    removeDir(dataHome);
    removeDir(downloads);
  });

  const tokenNote = (session) => session.script('return document.getElementById("serverTokenNote").textContent;');

  async function saveToken(session, token) {
    await session.click("#tabUpload");
    await session.type("#serverToken", token);
    await session.click("#saveTokenBtn");
    await waitFor(
      "the token to be saved",
      async () => (await tokenNote(session)) === "A token is saved for this server.",
    );
  }

  test("saves a verified file with a reading token; a token that may not read is refused, said, and leaves nothing", async () => {
    const session = await openWindow(driver);
    try {
      await session.type("#serverUrl", server.url);
      await session.click("#saveServerUrl");
      await saveToken(session, server.tokens.desk);
      // Saved again, the address's lists come with the token.
      await session.click("#saveServerUrl");
      await showPackageList(session, { pkg: "hello" }, "Loaded 2 package records.");

      const saved = packages["3.1.0"];
      await pressDownload(session, saved.name);
      assert.equal(await downloadEnd(session, "the download with a reading token"), `Saved ${saved.name} (verified)`);
      assert.ok(fs.readFileSync(path.join(downloads, saved.name)).equals(saved.content), "saved byte for byte");

      await session.click("#tabUpload");
      await session.click("#forgetTokenBtn");
      await saveToken(session, server.tokens.writer);
      await session.click("#tabList");
      const refused = packages["3.0.0"];
      const identity = new URLSearchParams({
        os: "linux",
        distro: "debian",
        release: "12",
        package: "hello",
        version: "3.0.0",
        file: refused.name,
      });
      const answer = await server.request(`/packages/download?${identity}`, { token: server.tokens.writer });
      assert.equal(answer.status, 403);
      const reason = JSON.parse(answer.body).error;

      await pressDownload(session, refused.name);
      assert.equal(
        await downloadEnd(session, "the download with a token that may not read"),
        `Download failed (403): ${reason}`,
      );
      assert.equal(await rowNote(session, refused.name), "Not saved: refused (403)");
      await waitFor("the token note", async () => (await tokenNote(session)) === `This token may not read: ${reason}`);
      assert.deepEqual(fs.readdirSync(downloads), [saved.name], "nothing else at the destination");
    } finally {
      await session.end();
    }
    assert.ok(!server.log().includes(server.tokens.desk) && !server.log().includes(server.tokens.writer));
  });
});
