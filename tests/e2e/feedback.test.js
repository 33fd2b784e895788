"use strict";
// Feedback a user can trust, in the real window against the reference server
// (issue 11): no false outcome for an address without a scheme, one upload
// for a double click, lists that follow the server, and the whole of an
// upload and a list load with the keyboard alone.
const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const {
  writeStatus,
  startServer,
  startDriver,
  openWindow,
  tempDir,
  removeDir,
  waitFor,
  freePort,
} = require("./fixtures");
const { KEYS } = require("./webdriver");

const sha256 = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");

function storedFiles(root) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else found.push(path.relative(root, full));
    }
  };
  for (const top of ["linux", "windows"]) {
    if (fs.existsSync(path.join(root, top))) walk(path.join(root, top));
  }
  return found.sort();
}

const optionValues = (session, id) =>
  session.script("return [...document.getElementById(arguments[0]).options].map(o => o.value);", id);

async function serverOptions(url) {
  const response = await fetch(`${url}/packages/filters?`);
  return response.json();
}

// Chooses the OS "windows" on the upload screen as a user would, by keyboard
// on the focused list.
async function chooseWindows(session) {
  await session.call("POST", `/element/${await session.find("#os")}/click`, {});
  await session.keys("w", KEYS.Enter);
  await waitFor("windows to be chosen", () =>
    session.script('return document.getElementById("os").value === "windows";'),
  );
}

// Fills a windows upload of version 1 as a user would: the package named as
// the file, which is written fresh with `content` into `folder`.
async function fillWindowsUpload(session, folder, fileName, content) {
  await chooseWindows(session);
  await session.type("#package", path.parse(fileName).name);
  await session.type("#version", "1");
  const file = path.join(folder, fileName);
  fs.writeFileSync(file, content);
  await session.chooseFile("#packageFileInput", file);
}

describe("feedback in the real window", () => {
  let server;
  let driver;
  let dataHome;
  let work;

  before(async () => {
    server = await startServer();
    dataHome = tempDir("stowbench-e2e-home-");
    work = tempDir("stowbench-e2e-files-");
    driver = await startDriver(dataHome);
  });

  after(async () => {
    await driver?.stop();
    await server?.stop();
    removeDir(dataHome);
    removeDir(work);
  });

  test("an address without a scheme is refused by Save, Upload and Sync, and nothing reaches a server", async () => {
    const session = await openWindow(driver);
    try {
      const refusal = "Server URL must start with http:// or https://.";
      const port = new URL(server.url).port;
      await session.type("#serverUrl", `127.0.0.1:${port}`);
      await session.click("#saveServerUrl");
      await session.waitForStatus((s) => s === refusal, "Save to refuse");

      await fillWindowsUpload(session, work, "no-scheme.zip", "never sent\n");
      await writeStatus(session, "");
      await session.click("#uploadBtn");
      await session.waitForStatus((s) => s === refusal, "Upload to refuse");

      await session.click("#tabList");
      await writeStatus(session, "");
      await session.click("#syncPackagesBtn");
      await session.waitForStatus((s) => s === refusal, "Sync to refuse");
      assert.deepEqual(storedFiles(server.root), []);
    } finally {
      await session.end();
    }
  });

  test("an address nothing answers at is said in plain words beside the field and in the status", async () => {
    const closed = `http://127.0.0.1:${await freePort()}`;
    const session = await openWindow(driver);
    try {
      await session.type("#serverUrl", closed);
      await writeStatus(session, "");
      await session.click("#saveServerUrl");
      const note = () => session.script('return document.getElementById("serverUrlNote").textContent;');
      await waitFor("the note beside the address", async () => (await note()) !== "");
      assert.equal(await note(), `Saved, but ${closed} does not answer: could not connect to ${closed}`);
      await session.click("#tabList");
      await writeStatus(session, "");
      await session.click("#syncPackagesBtn");
      const status = await session.waitForStatus((s) => s.includes(closed), "Sync to fail");
      assert.match(status, new RegExp(`: could not connect to ${closed}\nCould not reach ${closed} — `));
    } finally {
      await session.end();
    }
  });

  test("a double click on Upload stores the package once and reports success", async () => {
    const session = await openWindow(driver);
    try {
      await session.type("#serverUrl", server.url);
      // Large enough that the second press lands while the checksum is computed.
      const content = crypto.randomBytes(48 * 1024 * 1024);
      await fillWindowsUpload(session, work, "double.bin", content);
      await writeStatus(session, "");
      await session.script('document.getElementById("uploadBtn").scrollIntoView({ block: "center" });');
      await session.doubleClick("#uploadBtn");
      const status = await session.waitForStatus(
        (s) => /^Upload (succeeded|failed|error)/.test(s),
        "the upload to end",
      );
      assert.match(status, /^Upload succeeded:\n/);
      // A second run, had one started, would end after the first.
      await new Promise((r) => setTimeout(r, 1500));
      assert.match(await session.status(), /^Upload succeeded:\n/);
      assert.equal(await session.script('return document.getElementById("uploadBtn").disabled;'), false);
      assert.deepEqual(storedFiles(server.root), [
        path.join("windows", "double", "1", "double.bin"),
        path.join("windows", "double", "1", "double.bin.checksum"),
      ]);
      assert.equal(
        fs.readFileSync(path.join(server.root, "windows", "double", "1", "double.bin.checksum"), "utf8"),
        `${sha256(content)}  double.bin\n`,
      );
    } finally {
      await session.end();
      fs.rmSync(path.join(work, "double.bin"), { force: true });
    }
  });

  test("the lists follow the server after a save, an upload and a sync", async () => {
    // A fresh profile: the start-up refresh goes to the default address.
    const freshHome = tempDir("stowbench-e2e-home-");
    const freshDriver = await startDriver(freshHome);
    try {
      const session = await openWindow(freshDriver);
      try {
        await session.type("#serverUrl", server.url);
        await session.click("#saveServerUrl");
        await session.waitForStatus((s) => s === `Saved endpoint: ${server.url}`, "the save");
        const expectedOs = ["", ...(await serverOptions(server.url)).os_options];
        await waitFor("the OS list to follow the saved server", async () => {
          const values = await optionValues(session, "listOs");
          return JSON.stringify(values) === JSON.stringify(expectedOs);
        });

        // An upload brings its package into the package list.
        await fillWindowsUpload(session, work, "followed-upload.zip", "uploaded\n");
        await session.click("#uploadBtn");
        await session.waitForStatus((s) => /^Upload succeeded:\n/.test(s), "the upload");
        await waitFor("the uploaded package in the list", async () =>
          (await optionValues(session, "listPackage")).includes("followed-upload"),
        );

        // A sync that inserts a package placed on disk brings it in too.
        const folder = path.join(server.root, "windows", "followed-sync", "2");
        fs.mkdirSync(folder, { recursive: true });
        fs.writeFileSync(path.join(folder, "followed-sync.zip"), "synced\n");
        fs.writeFileSync(
          path.join(folder, "followed-sync.zip.checksum"),
          `${sha256(Buffer.from("synced\n"))}  followed-sync.zip\n`,
        );
        await session.click("#tabList");
        await session.click("#syncPackagesBtn");
        await session.waitForStatus((s) => /^Sync completed\. Scanned: \d+, Inserted: 1$/.test(s), "the sync");
        await waitFor("the synced package in the list", async () =>
          (await optionValues(session, "listPackage")).includes("followed-sync"),
        );
      } finally {
        await session.end();
      }
    } finally {
      await freshDriver.stop();
      removeDir(freshHome);
    }
  });

  test("the drop zone names the chosen file and no invisible input lies under the pointer", async () => {
    const session = await openWindow(driver);
    try {
      const file = path.join(work, "named.deb");
      fs.writeFileSync(file, "named\n");
      await session.chooseFile("#packageFileInput", file);
      const zone = await session.script(`
        const zone = document.getElementById("dropZone");
        zone.scrollIntoView({ block: "center" });
        const box = zone.getBoundingClientRect();
        const under = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return { text: zone.textContent, under: under.id || under.className };`);
      assert.deepEqual(zone, { text: "Drag package file hereChosen file: named.deb", under: "dropZone" });
    } finally {
      await session.end();
    }
  });

  test("a whole upload and a list load with the keyboard alone", async () => {
    const session = await openWindow(driver);
    try {
      const tabUntil = async (id, key = KEYS.Tab, limit = 12) => {
        for (let i = 0; i < limit; i += 1) {
          if ((await session.activeId()) === id) return;
          await session.keys(key);
        }
        assert.equal(await session.activeId(), id, `the focus did not reach ${id}`);
      };
      const file = path.join(work, "keyboard-only.zip");
      fs.writeFileSync(file, "typed, never clicked\n");

      await tabUntil("serverUrl");
      await session.keys([KEYS.Control, "a"], server.url);
      await session.keys(KEYS.Tab);
      assert.equal(await session.activeId(), "saveServerUrl");
      await session.keys(KEYS.Space);
      await session.waitForStatus((s) => s === `Saved endpoint: ${server.url}`, "the save by keyboard");

      // In the window the server's token follows its address.
      for (const id of ["serverToken", "saveTokenBtn", "forgetTokenBtn", "os"]) {
        await session.keys(KEYS.Tab);
        assert.equal(await session.activeId(), id);
      }
      await session.keys(KEYS.ArrowDown);
      await waitFor("windows by keyboard", () =>
        session.script('return document.getElementById("os").value === "windows";'),
      );
      // Distro and release are now disabled and skipped.
      await session.keys(KEYS.Tab);
      assert.equal(await session.activeId(), "package");
      await session.keys("keyboard-only", KEYS.Tab, "4.2", KEYS.Tab);
      assert.equal(await session.activeId(), "selectPackageBtn");
      // The picker of an automated window is WebDriver's: the file is given
      // to the input as keys, as the standard has it.
      await session.chooseFile("#packageFileInput", file);
      await session.keys(KEYS.Tab);
      assert.equal(await session.activeId(), "uploadBtn");
      await session.keys(KEYS.Enter);
      const status = await session.waitForStatus((s) => /^Upload (succeeded|failed|error)/.test(s), "the upload");
      assert.match(status, /^Upload succeeded:\n/);
      assert.ok(fs.existsSync(path.join(server.root, "windows", "keyboard-only", "4.2", "keyboard-only.zip")));

      // Back to the tab bar, over to the list screen with the arrow key.
      await tabUntil("tabUpload", [KEYS.Shift, KEYS.Tab]);
      await session.keys(KEYS.ArrowRight);
      assert.equal(await session.activeId(), "tabList");
      assert.equal(
        await session.script('return document.getElementById("listCard").classList.contains("hidden");'),
        false,
      );
      await session.keys(KEYS.Tab);
      assert.equal(await session.activeId(), "listOs");
      await writeStatus(session, "");
      await session.keys("w");
      await session.waitForStatus((s) => s === "Select a package to load package list.", "the cascade");
      await session.keys(KEYS.Tab);
      assert.equal(await session.activeId(), "listSearch");
      await session.keys(KEYS.Tab);
      assert.equal(await session.activeId(), "listPackage");
      await session.keys("k");
      await session.waitForStatus((s) => s === "Loaded 1 package records.", "the list load on choosing");
      await session.keys(KEYS.Tab);
      assert.equal(await session.activeId(), "loadListBtn");
      await writeStatus(session, "");
      await session.keys(KEYS.Enter);
      await session.waitForStatus((s) => s === "Loaded 1 package records.", "the list load by Enter");
      const cells = await session.script(
        'return [...document.querySelectorAll("#packageTableBody tr")].map(r => [...r.cells].slice(0, 4).map(c => c.textContent));',
      );
      assert.deepEqual(cells, [
        [
          "4.2",
          "keyboard-only.zip",
          "keyboard-only.zip.checksum",
          path.join("windows", "keyboard-only", "4.2", "keyboard-only.zip"),
        ],
      ]);
    } finally {
      await session.end();
    }
  });
});
