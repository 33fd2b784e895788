"use strict";
// The whole system as a user meets it: the real window (test-only automation
// build) driven through WebKitWebDriver, against the real reference server.
const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const {
  showPackageList,
  chooseOption,
  startServer,
  startHeaderStrippingProxy,
  startDriver,
  openWindow,
  tempDir,
  removeDir,
  waitFor,
} = require("./fixtures");

const sha256 = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");

function writePackageFile(dir, name, content) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, content);
  return file;
}

async function fillUpload(session, { os, distro = "", release = "", pkg, version, file }) {
  await chooseOption(session, "#os", os);
  if (os === "linux") {
    await session.type("#distro", distro);
    await session.type("#release", release);
  }
  await session.type("#package", pkg);
  await session.type("#version", version);
  await session.chooseFile("#packageFileInput", file);
}

async function uploadThroughWindow(session, fields) {
  await fillUpload(session, fields);
  await session.click("#uploadBtn");
  return session.waitForStatus((s) => /^Upload (succeeded|failed|error)/.test(s), "the upload to end");
}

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

// One user's story, in order: uploads, then the endpoint saved and found
// again at the next start (whose filter refresh fills the lists), then the
// list screen and a sync on that saved endpoint.
describe("the real window against the reference server", () => {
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

  test("uploads picked files for linux and windows, stored so that sha256sum -c passes", async () => {
    const session = await openWindow(driver);
    try {
      await session.type("#serverUrl", server.url);
      const cases = [
        {
          os: "linux",
          distro: "debian",
          release: "12",
          pkg: "hovar-core",
          version: "1.0.8",
          name: "hovar-core_1.0.8.deb",
          content: "linux package bytes\n",
        },
        {
          os: "windows",
          pkg: "hovar-tool",
          version: "2.1",
          name: "hovar tool \u00e9.msi",
          content: Buffer.alloc(70000, 7),
        },
      ];
      for (const c of cases) {
        const file = writePackageFile(work, c.name, c.content);
        const status = await uploadThroughWindow(session, { ...c, file });
        assert.match(status, /^Upload succeeded:\n/, `${c.os}: ${status}`);
        const record = JSON.parse(status.slice("Upload succeeded:\n".length));
        const stored = path.join(server.root, record.stored_path);
        const folder = path.dirname(stored);
        assert.deepEqual(fs.readFileSync(stored), Buffer.from(c.content));
        assert.equal(fs.readFileSync(`${stored}.checksum`, "utf8"), `${sha256(Buffer.from(c.content))}  ${c.name}\n`);
        execFileSync("sha256sum", ["-c", `${c.name}.checksum`], { cwd: folder, stdio: "pipe" });
        const expectedFolder =
          c.os === "linux"
            ? path.join(server.root, "linux", c.distro, c.release, c.pkg, c.version)
            : path.join(server.root, "windows", c.pkg, c.version);
        assert.equal(folder, expectedFolder);
      }
    } finally {
      await session.end();
    }
  });

  test("a saved endpoint is restored after a restart, and start-up fills the filters from it", async () => {
    let session = await openWindow(driver);
    try {
      await session.type("#serverUrl", `  ${server.url}//  `);
      await session.click("#saveServerUrl");
      await session.waitForStatus((s) => s === `Saved endpoint: ${server.url}`, "the endpoint to be saved");
      await session.closeWindow();
    } finally {
      await session.end();
    }

    session = await openWindow(driver);
    try {
      assert.equal(await session.script('return document.getElementById("serverUrl").value;'), server.url);
      const options = await waitFor("the OS filter to be filled", async () => {
        const values = await session.script('return [...document.getElementById("listOs").options].map(o => o.value);');
        return values.length > 1 ? values : false;
      });
      assert.deepEqual(options, ["", "linux", "windows"]);
      assert.equal(await session.status(), "Ready");
    } finally {
      await session.end();
    }
  });

  test("the list cascade reaches the uploaded record and the table shows it", async () => {
    const session = await openWindow(driver);
    try {
      await showPackageList(session, { pkg: "hovar-core" }, "Loaded 1 package records.");
      const cells = await session.script(
        'return [...document.querySelectorAll("#packageTableBody tr")].map(r => [...r.cells].slice(0, 4).map(c => c.textContent));',
      );
      assert.deepEqual(cells, [
        [
          "1.0.8",
          "hovar-core_1.0.8.deb",
          "hovar-core_1.0.8.deb.checksum",
          path.join("linux", "debian", "12", "hovar-core", "1.0.8", "hovar-core_1.0.8.deb"),
        ],
      ]);
    } finally {
      await session.end();
    }
  });

  test("sync reports what the re-scan found and inserted", async () => {
    const folder = path.join(server.root, "windows", "dropped-in", "0.9");
    fs.mkdirSync(folder, { recursive: true });
    const content = "placed on disk by hand\n";
    fs.writeFileSync(path.join(folder, "dropped-in.zip"), content);
    fs.writeFileSync(path.join(folder, "dropped-in.zip.checksum"), `${sha256(Buffer.from(content))}  dropped-in.zip\n`);
    const packagesOnDisk = storedFiles(server.root).filter((f) => !f.endsWith(".checksum")).length;

    const session = await openWindow(driver);
    try {
      await session.type("#serverUrl", server.url);
      await session.click("#tabList");
      await session.click("#syncPackagesBtn");
      const status = await session.waitForStatus((s) => /^Sync (completed|failed|error)/.test(s), "the sync to end");
      assert.equal(status, `Sync completed. Scanned: ${packagesOnDisk}, Inserted: 1`);
    } finally {
      await session.end();
    }
  });
});

describe("a server whose answers do not admit the page origin", () => {
  test("an upload of a file the window did not see chosen ends in the error a chosen one ends in", async () => {
    const server = await startServer();
    const proxy = await startHeaderStrippingProxy(server.url);
    const dataHome = tempDir("stowbench-e2e-home-");
    const driver = await startDriver(dataHome);
    try {
      const session = await openWindow(driver);
      try {
        await session.type("#serverUrl", proxy.url);
        const file = writePackageFile(dataHome, "blocked.bin", "stored but unreadable\n");
        const status = await uploadThroughWindow(session, { os: "windows", pkg: "blocked", version: "1", file });
        // Handed over and sent by the shell's own upload, whose answer the
        // page may not read: said as for a chosen file (native_upload.test.js).
        assert.match(status, /^Upload error: Error: the server's answer carries no Access-Control-Allow-Origin/);
      } finally {
        await session.end();
      }
    } finally {
      await driver.stop();
      await proxy.stop();
      await server.stop();
      removeDir(dataHome);
    }
  });
});
