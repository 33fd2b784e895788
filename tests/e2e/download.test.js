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
const { writeStatus, startServer, startDriver, openWindow, tempDir, removeDir, waitFor } = require("./fixtures");
const { focusWindow, pressKeys, visibleWindows } = require("./desktop");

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
    downloads = tempDir("stowbench-e2e-downloads-");
    // The desktop's download folder, where the save dialog opens.
    const config = path.join(dataHome, "config");
    fs.mkdirSync(config, { recursive: true });
    fs.writeFileSync(path.join(config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    for (const [version, size] of [
      ["1.4.0", 3 * 1024 * 1024 + 5],
      ["1.3.0", 3 * 1024 * 1024 + 7],
      ["1.2.0", 64 * 1024 + 3],
      ["1.1.0", 2 * 1024 * 1024 + 1],
    ]) {
      packages[version] = placePackage(server.root, version, crypto.randomBytes(size));
    }
    const synced = await fetch(`${server.url}/packages/sync`, { method: "POST" });
    assert.equal(synced.status, 200, await synced.text());

    driver = await startDriver(dataHome, { XDG_CONFIG_HOME: config, GSETTINGS_BACKEND: "memory" });
    session = await openWindow(driver);
    await session.type("#serverUrl", proxy.url);
    await session.click("#saveServerUrl");
    await session.click("#tabList");
    const askForPackage = "Select a package to load package list.";
    for (const [css, value, expected] of [
      ["#listOs", "linux", askForPackage],
      ["#listDistro", "debian", askForPackage],
      ["#listRelease", "12", askForPackage],
      ["#listPackage", "hello", "Loaded 4 package records."],
    ]) {
      await waitFor(`option ${value} in ${css}`, () =>
        session.script(
          "return [...document.querySelector(arguments[0]).options].some(o => o.value === arguments[1]);",
          css,
          value,
        ),
      );
      await writeStatus(session, "");
      await session.click(`${css} option[value="${value}"]`);
      await session.waitForStatus((s) => s === expected, `the list after choosing ${value}`);
    }
  });

  after(async () => {
    await session?.end();
    await driver?.stop();
    await proxy?.stop();
    await server?.stop();
    removeDir(dataHome);
    removeDir(downloads);
  });

  // Presses the row's Download and saves under the name the dialog offers,
  // in the download folder; resolves with the status the download ends with.
  async function download(name, ending) {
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
    return session.waitForStatus(ending, `the end of the download of ${name}`);
  }

  const rowNote = (name) =>
    session.script(
      'return document.querySelector(`[aria-label="Download ${arguments[0]}"]`).closest("td").querySelector(".row-note")?.textContent ?? "";',
      name,
    );

  test("saves the file the row names, verified and byte for byte, with no part left", async () => {
    const { name, content } = packages["1.2.0"];
    const status = await download(name, ENDED);
    assert.equal(status, `Saved ${name} (verified)`);
    assert.ok(fs.readFileSync(path.join(downloads, name)).equals(content), "the saved file is the stored one");
    assert.equal(fs.existsSync(path.join(downloads, `${name}.part`)), false);
    assert.equal(await rowNote(name), "Saved (verified)");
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
    assert.equal(await rowNote(name), "Not saved: checksum mismatch");
  });

  test("Cancel keeps only the part, and Download again resumes from it", async () => {
    const { name, content } = packages["1.1.0"];
    proxy.plan.bytesPerSecond = 256 * 1024;
    const part = path.join(downloads, `${name}.part`);
    try {
      await writeStatus(session, "");
      await session.click(`[aria-label="Download ${name}"]`);
      const dialog = await focusWindow("^Save Package$", 30000);
      for (let attempt = 0; visibleWindows("^Save Package$").includes(dialog); attempt += 1) {
        assert.ok(attempt < 10, "the save dialog did not take the offered name");
        pressKeys("Return");
        await pause(500);
      }
      // The row shows the bytes as they come.
      const shown = await waitFor("bytes in the row", async () => {
        const text = await session.script('return document.querySelector(".row-bytes")?.textContent ?? "";');
        return /^[1-9][\d.]* (B|KiB|MiB) of 2\.0 MiB$/.test(text) && text;
      });
      assert.ok(shown);
      await session.click(`[aria-label="Cancel the download of ${name}"]`);
      await session.waitForStatus((s) => s === "Download cancelled.", "the cancelled download");
      assert.equal(await rowNote(name), "Cancelled; Download resumes");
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
    } finally {
      proxy.plan.bytesPerSecond = 0;
    }
  });
});
