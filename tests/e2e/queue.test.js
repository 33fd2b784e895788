"use strict";
// Several real packages dropped on the real window: the shell reads each
// package's own name and version (a .deb built with dpkg-deb, an .rpm with
// rpmbuild), the queue sends every row through the shell, and the server
// holds each file with a checksum file that sha256sum accepts.
const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const crypto = require("node:crypto");
const { spawn } = require("node:child_process");
const {
  startServer,
  startDriver,
  startRecordingProxy,
  openWindow,
  tempDir,
  removeDir,
  waitFor,
  startSessionBus,
  writeStatus,
} = require("./fixtures");
const { offerDrag, dragTo, screenPointOf, requestClose, closeQuestion, answerCloseQuestion } = require("./desktop");

function buildDeb(folder, fileName, name, version) {
  const root = path.join(folder, "deb-root");
  fs.mkdirSync(path.join(root, "DEBIAN"), { recursive: true });
  fs.writeFileSync(
    path.join(root, "DEBIAN", "control"),
    `Package: ${name}\nVersion: ${version}\nArchitecture: all\nMaintainer: T <t@example.org>\nDescription: test\n`,
  );
  const file = path.join(folder, fileName);
  execFileSync("dpkg-deb", ["--root-owner-group", "--build", root, file], { stdio: "pipe" });
  fs.rmSync(root, { recursive: true });
  return file;
}

function buildRpm(folder, fileName, name, version, release) {
  const top = path.join(folder, "rpm-top");
  fs.mkdirSync(top, { recursive: true });
  const spec = path.join(top, "p.spec");
  fs.writeFileSync(
    spec,
    `Name: ${name}\nVersion: ${version}\nRelease: ${release}\nSummary: s\nLicense: MIT\nBuildArch: noarch\n%description\ntest\n%files\n`,
  );
  execFileSync(
    "rpmbuild",
    [
      "-bb",
      "--quiet",
      "--define",
      `_topdir ${top}`,
      "--define",
      `_rpmdir ${top}`,
      "--define",
      "_build_name_fmt p.rpm",
      spec,
    ],
    { stdio: "pipe" },
  );
  const file = path.join(folder, fileName);
  fs.renameSync(path.join(top, "p.rpm"), file);
  fs.rmSync(top, { recursive: true });
  return file;
}

// Every stored file below the server's root, by name.
function storedFiles(root) {
  const found = new Map();
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else found.set(entry.name, full);
    }
  };
  walk(root);
  return found;
}

// Types values into queue cells by their labels, as a user would, with the
// change event the page listens to.
async function setCells(session, cells) {
  await session.script(`
    for (const [label, text] of ${JSON.stringify(Object.entries(cells))}) {
      const control = document.querySelector('[aria-label="' + label + '"]');
      control.value = text;
      control.dispatchEvent(new Event("change"));
    }`);
}

// Drops these paths on the window's drop zone as a file manager would, and
// waits for the queue of `count` files to open. On a loaded display the
// drag source may miss the press that starts the drag; a user whose drop
// did nothing drops again.
async function dropOnWindow(session, paths, count) {
  const opened = (s) => s.startsWith(`Queue: ${count} files.`);
  for (let attempt = 1; ; attempt += 1) {
    await writeStatus(session, "");
    const source = await offerDrag({ files: paths });
    try {
      // The status of an earlier run may have scrolled the zone away.
      await session.script('document.getElementById("dropZone").scrollIntoView({ block: "center" });');
      const [x, y] = await screenPointOf(session, "#dropZone");
      await dragTo(x, y);
    } finally {
      await source.stop();
    }
    try {
      return await session.waitForStatus((s) => opened(s) || (attempt > 1 && s !== ""), "the queue to open");
    } catch (error) {
      if (attempt === 2 || (await session.status()) !== "") throw error;
    }
  }
}

// Stores `content` as `name` at the server directly, as another client would.
async function storeDirectly(serverUrl, fields, name, content, token = null) {
  const sha256 = require("node:crypto").createHash("sha256").update(content).digest("hex");
  const form = new FormData();
  for (const [field, value] of Object.entries({ os: fields.os, package: fields.package, version: fields.version })) {
    form.append(field, value);
  }
  form.append("file", new Blob([content]), name);
  form.append("checksum_file", new Blob([`${sha256}  ${name}\n`]), `${name}.checksum`);
  form.append("filename", name);
  form.append("checksum_filename", `${name}.checksum`);
  if (fields.os === "linux") {
    form.append("distro", fields.distro);
    form.append("release", fields.release);
  }
  const headers = token === null ? {} : { authorization: `Bearer ${token}` };
  const answer = await fetch(`${serverUrl}/packages/upload`, { method: "POST", body: form, headers });
  assert.equal(answer.status, 201, await answer.text());
}

// The records the server lists for a windows package.
async function listed(serverUrl, packageName) {
  const answer = await fetch(`${serverUrl}/packages?os=windows&package=${encodeURIComponent(packageName)}`);
  assert.equal(answer.status, 200);
  return (await answer.json()).packages;
}

// Every file below `root` but the server's own index, by path below it.
function filesBelow(root) {
  return [...storedFiles(root).values()]
    .map((file) => path.relative(root, file))
    .filter((file) => !file.startsWith(".stowbench" + path.sep) || file.includes("incoming"))
    .sort();
}

// Clicks the queue's button with this text.
function clickQueueButton(session, text) {
  return session.script(
    'return [...document.querySelectorAll("#queueCard button")].find((b) => b.textContent === arguments[0]).click();',
    text,
  );
}

// What a user reads in the queue: each row's file name and state.
function rowStates(session) {
  return session.script(
    'return [...document.querySelectorAll("#queueTable tbody tr")].map((row) => [row.querySelector("th").textContent, row.querySelector(".queue-state").textContent]);',
  );
}

describe("a queue of real packages dropped on the real window", () => {
  let server;
  let driver;
  let dataHome;
  let files;
  let session;

  before(async () => {
    server = await startServer();
    dataHome = tempDir("stowbench-e2e-home-");
    files = tempDir("stowbench-e2e-queue-");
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

  test("each row takes what its package says and is stored with a checksum sha256sum accepts", async () => {
    // The names say other versions: the values must come from inside.
    const deb = buildDeb(files, "hello_0.1_all.deb", "hello", "1.4.0-1");
    const rpm = buildRpm(files, "hello-0.1-1.noarch.rpm", "hello", "1.4.0", "2.el9");
    const tarball = path.join(files, "hello-1.4.0.tar.gz");
    fs.writeFileSync(tarball, "source tarball bytes\n");

    assert.match(await dropOnWindow(session, [deb, rpm, tarball], 3), /^Queue: 3 files\./);
    const value = (label) =>
      session.script("return document.querySelector('[aria-label=\"' + arguments[0] + '\"]').value;", label);
    assert.deepEqual(
      await Promise.all(
        ["OS", "Package", "Version", "Distro", "Release"].map((field) => value(`${field} of hello_0.1_all.deb`)),
      ),
      ["linux", "hello", "1.4.0-1", "", ""],
    );
    assert.deepEqual(
      await Promise.all(
        ["OS", "Package", "Version", "Distro", "Release"].map((field) => value(`${field} of hello-0.1-1.noarch.rpm`)),
      ),
      ["linux", "hello", "1.4.0-2.el9", "rhel", "9"],
    );
    assert.deepEqual(
      await Promise.all(["Package", "Version"].map((field) => value(`${field} of hello-1.4.0.tar.gz`))),
      ["hello", "1.4.0"],
    );

    // The .deb's distribution and the tarball's OS, as a user would type them.
    await setCells(session, {
      "OS of hello-1.4.0.tar.gz": "windows",
      "Distro of hello_0.1_all.deb": "debian",
      "Release of hello_0.1_all.deb": "12",
    });
    await session.click("#uploadBtn");
    const status = await session.waitForStatus((s) => s.startsWith("Queue finished:"), "the queue to end", 60000);
    assert.equal(status, "Queue finished: 3 stored, 0 already stored, 0 failed.");

    const stored = storedFiles(server.root);
    for (const original of [deb, rpm, tarball]) {
      const name = path.basename(original);
      assert.ok(stored.has(name), `${name} stored`);
      assert.ok(fs.readFileSync(stored.get(name)).equals(fs.readFileSync(original)), `${name} byte for byte`);
      execFileSync("sha256sum", ["-c", `${name}.checksum`], { cwd: path.dirname(stored.get(name)), stdio: "pipe" });
    }
    assert.match(stored.get("hello_0.1_all.deb"), /linux.debian.12.hello.1\.4\.0-1/);
    assert.match(stored.get("hello-0.1-1.noarch.rpm"), /linux.rhel.9.hello.1\.4\.0-2\.el9/);
  });
  test("a dropped folder of mixed packages gives its regular files, recursively, each stored as it says; a link is skipped and said", async () => {
    const folder = path.join(files, "release");
    fs.mkdirSync(path.join(folder, "debian"), { recursive: true });
    fs.mkdirSync(path.join(folder, "rpm"), { recursive: true });
    // The names say other versions: the values must come from inside.
    const deb = buildDeb(path.join(folder, "debian"), "tool_0.9_all.deb", "tool", "2.0-1");
    const rpm = buildRpm(path.join(folder, "rpm"), "tool-0.9-1.noarch.rpm", "tool", "2.0", "3.el9");
    const tarball = path.join(folder, "tool-2.0.tar.gz");
    fs.writeFileSync(tarball, crypto.randomBytes(70000));
    const zip = path.join(folder, "tool-2.0-win64.zip");
    fs.writeFileSync(zip, "windows build\n");
    fs.symlinkSync(zip, path.join(folder, "latest.zip"));

    const opened = await dropOnWindow(session, [folder], 4);
    assert.equal(opened, `Queue: 4 files.\nSkipped ${path.join(folder, "latest.zip")}: symbolic link, not followed`);
    const values = (name, fields) =>
      Promise.all(
        fields.map((field) =>
          session.script(
            "return document.querySelector('[aria-label=\"' + arguments[0] + '\"]').value;",
            `${field} of ${name}`,
          ),
        ),
      );
    const fields = ["OS", "Package", "Version", "Distro", "Release"];
    assert.deepEqual(await values("tool_0.9_all.deb", fields), ["linux", "tool", "2.0-1", "", ""]);
    assert.deepEqual(await values("tool-0.9-1.noarch.rpm", fields), ["linux", "tool", "2.0-3.el9", "rhel", "9"]);
    assert.deepEqual(await values("tool-2.0-win64.zip", ["OS", "Package", "Version"]), ["windows", "tool", "2.0"]);
    assert.deepEqual(await values("tool-2.0.tar.gz", ["Package", "Version"]), ["tool", "2.0"]);
    await setCells(session, {
      "Distro of tool_0.9_all.deb": "debian",
      "Release of tool_0.9_all.deb": "12",
      "OS of tool-2.0.tar.gz": "windows",
    });
    await session.click("#uploadBtn");
    const status = await session.waitForStatus((s) => s.startsWith("Queue finished:"), "the queue to end", 60000);
    assert.equal(status, "Queue finished: 4 stored, 0 already stored, 0 failed.");
    const stored = storedFiles(server.root);
    for (const original of [deb, rpm, tarball, zip]) {
      const name = path.basename(original);
      assert.ok(fs.readFileSync(stored.get(name)).equals(fs.readFileSync(original)), `${name} byte for byte`);
      execFileSync("sha256sum", ["-c", `${name}.checksum`], { cwd: path.dirname(stored.get(name)), stdio: "pipe" });
    }
    assert.match(stored.get("tool_0.9_all.deb"), /linux.debian.12.tool.2\.0-1/);
    assert.match(stored.get("tool-0.9-1.noarch.rpm"), /linux.rhel.9.tool.2\.0-3\.el9/);
    assert.match(stored.get("tool-2.0-win64.zip"), /windows.tool.2\.0/);
    assert.match(stored.get("tool-2.0.tar.gz"), /windows.tool.2\.0/);
    assert.equal(stored.has("latest.zip"), false);
  });

  test("a row the server refuses does not stop the others; mended, Retry sends it again", async () => {
    const folder = path.join(files, "refused");
    fs.mkdirSync(folder);
    const names = ["left-1.0-win64.zip", "middle-1.0-win64.zip", "right-1.0-win64.zip"];
    for (const name of names) fs.writeFileSync(path.join(folder, name), `${name}\n`);
    assert.match(await dropOnWindow(session, [folder], 3), /^Queue: 3 files\./);
    // A version the server refuses: no '/' in a name it makes a folder of.
    await setCells(session, { "Version of middle-1.0-win64.zip": "1.0/rc1" });
    await session.click("#uploadBtn");
    let status = await session.waitForStatus((s) => s.startsWith("Queue finished:"), "the queue to end", 60000);
    assert.equal(status, "Queue finished: 2 stored, 0 already stored, 1 failed.");
    const states = await rowStates(session);
    assert.deepEqual(states[0], ["left-1.0-win64.zip", "stored"]);
    assert.deepEqual(states[2], ["right-1.0-win64.zip", "stored"]);
    assert.match(states[1][1], /^failed: \(400\) version must not contain '\/'/);
    assert.equal(storedFiles(server.root).has("middle-1.0-win64.zip"), false);

    await setCells(session, { "Version of middle-1.0-win64.zip": "1.0-rc1" });
    await session.click('[aria-label="Retry middle-1.0-win64.zip"]');
    status = await session.waitForStatus((s) => s.startsWith("Queue finished: 3"), "the retried row to end", 60000);
    assert.equal(status, "Queue finished: 3 stored, 0 already stored, 0 failed.");
    const stored = storedFiles(server.root).get("middle-1.0-win64.zip");
    assert.match(stored, /windows.middle.1\.0-rc1/);
    execFileSync("sha256sum", ["-c", "middle-1.0-win64.zip.checksum"], { cwd: path.dirname(stored), stdio: "pipe" });
  });

  test("a file the server holds is not sent again; the same name with other bytes is a conflict", async () => {
    const folder = path.join(files, "again");
    fs.mkdirSync(folder);
    const deb = buildDeb(folder, "world_1.0-1_all.deb", "world", "1.0-1");
    const zip = path.join(folder, "world-1.0-win64.zip");
    fs.writeFileSync(zip, "the build the user has\n");
    const fresh = path.join(folder, "world-1.0.tar.gz");
    fs.writeFileSync(fresh, "new source\n");
    // Stored before: the same .deb, and another build under the zip's name.
    await storeDirectly(
      server.url,
      { os: "linux", distro: "debian", release: "12", package: "world", version: "1.0-1" },
      "world_1.0-1_all.deb",
      fs.readFileSync(deb),
    );
    await storeDirectly(
      server.url,
      { os: "windows", package: "world", version: "1.0" },
      "world-1.0-win64.zip",
      "an older build\n",
    );

    assert.match(await dropOnWindow(session, [folder], 3), /^Queue: 3 files\./);
    await setCells(session, {
      "OS of world-1.0.tar.gz": "windows",
      "Distro of world_1.0-1_all.deb": "debian",
      "Release of world_1.0-1_all.deb": "12",
    });
    await session.click("#uploadBtn");
    const status = await session.waitForStatus((s) => s.startsWith("Queue finished:"), "the queue to end", 60000);
    assert.equal(status, "Queue finished: 1 stored, 1 already stored, 1 failed.");
    assert.deepEqual(await rowStates(session), [
      ["world-1.0-win64.zip", "conflict: a different file is stored as world-1.0-win64.zip"],
      ["world-1.0.tar.gz", "stored"],
      ["world_1.0-1_all.deb", "already stored"],
    ]);
    // The server still holds what it had: nothing was sent over it.
    const stored = storedFiles(server.root);
    assert.equal(fs.readFileSync(stored.get("world-1.0-win64.zip"), "utf8"), "an older build\n");
  });

  test("two rows are sent at once; Cancel ends its own row only; the close question waits for the queue", async () => {
    const folder = path.join(files, "pair");
    fs.mkdirSync(folder);
    const names = ["alpha-1.0-win64.zip", "beta-1.0-win64.zip", "gamma-1.0-win64.zip"];
    for (const name of names) fs.writeFileSync(path.join(folder, name), crypto.randomBytes(12 * 1024 * 1024));
    // Each request at its own slow pace, so two at once show as two.
    const proxy = await startRecordingProxy(server.url, { bytesPerSecond: 3 * 1024 * 1024 });
    try {
      await session.type("#serverUrl", proxy.url);
      assert.match(await dropOnWindow(session, [folder], 3), /^Queue: 3 files\./);
      await session.click("#uploadBtn");
      const sendingAtOnce = () =>
        rowStates(session).then((states) => states.filter(([, state]) => /^sending [1-9]/.test(state)).length);
      await waitFor("two rows sending at once", async () => (await sendingAtOnce()) === 2);
      assert.deepEqual((await rowStates(session))[2], ["gamma-1.0-win64.zip", "waiting"]);
      assert.equal(proxy.uploads().length, 2);

      // The question counts what runs and what waits; Keep goes on.
      requestClose();
      answerCloseQuestion(await waitFor("the close question", closeQuestion), "Keep uploading");
      await waitFor("the question to go", () => closeQuestion() === null);

      await session.click('[aria-label="Cancel alpha-1.0-win64.zip"]');
      const status = await session.waitForStatus((s) => s.startsWith("Queue finished:"), "the queue to end", 60000);
      assert.equal(status, "Queue finished: 2 stored, 0 already stored, 0 failed.");
      assert.deepEqual(
        (await rowStates(session)).map(([name, state]) => [name, state]),
        [
          ["alpha-1.0-win64.zip", "cancelled"],
          ["beta-1.0-win64.zip", "stored"],
          ["gamma-1.0-win64.zip", "stored"],
        ],
      );
      const stored = storedFiles(server.root);
      assert.equal(stored.has("alpha-1.0-win64.zip"), false, "the cancelled row left nothing at the server");
      for (const name of names.slice(1)) {
        assert.ok(fs.readFileSync(stored.get(name)).equals(fs.readFileSync(path.join(folder, name))), name);
        execFileSync("sha256sum", ["-c", `${name}.checksum`], { cwd: path.dirname(stored.get(name)), stdio: "pipe" });
      }
    } finally {
      await session.type("#serverUrl", server.url);
      await proxy.stop();
    }
  });

  test("Cancel all ends the rows that run and wait, and the server keeps nothing of them", async () => {
    const folder = path.join(files, "halted");
    fs.mkdirSync(folder);
    const packages = ["halt-a", "halt-b", "halt-c"];
    for (const name of packages) {
      fs.writeFileSync(path.join(folder, `${name}-1.0-win64.zip`), crypto.randomBytes(12 * 1024 * 1024));
    }
    const before = filesBelow(server.root);
    const proxy = await startRecordingProxy(server.url, { bytesPerSecond: 3 * 1024 * 1024 });
    try {
      await session.type("#serverUrl", proxy.url);
      assert.match(await dropOnWindow(session, [folder], 3), /^Queue: 3 files\./);
      await session.click("#uploadBtn");
      // Part of each body is at the server when the user gives up.
      await waitFor(
        "two rows part sent",
        async () => (await rowStates(session)).filter(([, state]) => /^sending [1-9]/.test(state)).length === 2,
      );
      await clickQueueButton(session, "Cancel all");
      const status = await session.waitForStatus((s) => s.startsWith("Queue finished:"), "the queue to end", 60000);
      assert.equal(status, "Queue finished: 0 stored, 0 already stored, 0 failed.");
      assert.deepEqual(
        (await rowStates(session)).map(([, state]) => state),
        ["cancelled", "cancelled", "cancelled"],
      );
    } finally {
      await session.type("#serverUrl", server.url);
      await proxy.stop();
    }
    // The server lets go of a cut request's part file once it sees the cut.
    await waitFor("the server to drop the cut uploads", () =>
      JSON.stringify(filesBelow(server.root)) === JSON.stringify(before) ? true : null,
    );
    for (const name of packages) assert.deepEqual(await listed(server.url, name), [], `${name} is listed`);
  });
});

test("against a server that wants a token, the check before each row carries the saved one", async () => {
  const server = await startServer({ tokens: { desk: "read,upload" } });
  const dataHome = tempDir("stowbench-e2e-home-");
  const files = tempDir("stowbench-e2e-tokened-");
  const driver = await startDriver(dataHome);
  try {
    const session = await openWindow(driver);
    try {
      await session.type("#serverUrl", server.url);
      await session.click("#saveServerUrl");
      await session.type("#serverToken", server.tokens.desk);
      await session.click("#saveTokenBtn");
      await waitFor(
        "the token to be saved",
        async () =>
          (await session.script('return document.getElementById("serverTokenNote").textContent;')) ===
          "A token is saved for this server.",
      );
      const folder = path.join(files, "release");
      fs.mkdirSync(folder);
      fs.writeFileSync(path.join(folder, "kept-1.0-win64.zip"), "stored before\n");
      fs.writeFileSync(path.join(folder, "fresh-1.0-win64.zip"), "new\n");
      await storeDirectly(
        server.url,
        { os: "windows", package: "kept", version: "1.0" },
        "kept-1.0-win64.zip",
        "stored before\n",
        server.tokens.desk,
      );
      assert.match(await dropOnWindow(session, [folder], 2), /^Queue: 2 files\./);
      await session.click("#uploadBtn");
      const status = await session.waitForStatus((s) => s.startsWith("Queue finished:"), "the queue to end", 60000);
      assert.equal(status, "Queue finished: 1 stored, 1 already stored, 0 failed.");
      assert.deepEqual(await rowStates(session), [
        ["fresh-1.0-win64.zip", "stored"],
        ["kept-1.0-win64.zip", "already stored"],
      ]);
      await session.click("#forgetTokenBtn");
    } finally {
      await session.end();
    }
  } finally {
    await driver.stop();
    await server.stop();
    removeDir(dataHome);
    removeDir(files);
  }
});

test("a queue that ran longer than the wait raises a desktop notification when it ends unwatched; a quick one none", async () => {
  const bus = await startSessionBus();
  // Every notification call on the window's session bus, as the desktop's
  // notification service would receive it.
  const monitor = spawn(
    "dbus-monitor",
    ["--address", bus.address, "interface='org.freedesktop.Notifications'", "interface='org.gtk.Notifications'"],
    { stdio: ["ignore", "pipe", "ignore"] },
  );
  let seen = "";
  monitor.stdout.on("data", (d) => {
    seen += d;
  });
  const server = await startServer();
  const proxy = await startRecordingProxy(server.url, { bytesPerSecond: 2 * 1024 * 1024 });
  const dataHome = tempDir("stowbench-e2e-home-");
  const files = tempDir("stowbench-e2e-notify-");
  // Six seconds stand for the thirty a user's queue must run.
  const driver = await startDriver(dataHome, {
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    STOWBENCH_QUEUE_NOTICE_AFTER_SECONDS: "6",
  });
  let elsewhere = null;
  try {
    const session = await openWindow(driver);
    // The user turns to another window before pressing Upload.
    const runUnwatched = async (names, size) => {
      const folder = fs.mkdtempSync(path.join(files, "release-"));
      for (const name of names) fs.writeFileSync(path.join(folder, name), crypto.randomBytes(size));
      await dropOnWindow(session, [folder], names.length);
      elsewhere ??= spawn("xmessage", ["-title", "elsewhere", "another window"], { stdio: "ignore" });
      const other = await waitFor("the other window", () => {
        try {
          return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^elsewhere$"]).toString().trim();
        } catch {
          return null;
        }
      });
      execFileSync("xdotool", ["windowfocus", "--sync", other.split("\n")[0]]);
      await session.click("#uploadBtn");
      return session.waitForStatus((s) => s.startsWith("Queue finished:"), "the queue to end", 60000);
    };
    try {
      await session.type("#serverUrl", server.url);
      const quick = await runUnwatched(["one-1.0-win64.zip", "two-1.0-win64.zip", "three-1.0-win64.zip"], 1024);
      assert.equal(quick, "Queue finished: 3 stored, 0 already stored, 0 failed.");
      // Two rows at once, 16 MiB each at 2 MiB/s: some eight seconds.
      await session.type("#serverUrl", proxy.url);
      const long = await runUnwatched(["four-1.0-win64.zip", "five-1.0-win64.zip"], 16 * 1024 * 1024);
      assert.equal(long, "Queue finished: 2 stored, 0 already stored, 0 failed.");
      await waitFor("the notification on the session bus", () => seen.includes("2 packages stored"));
      assert.match(seen, /Queue finished/);
      // The bus carries calls in order: the quick queue's would be before.
      assert.equal(seen.includes("3 packages stored"), false, "the quick queue raised a notification");
    } finally {
      await session.end();
    }
  } finally {
    elsewhere?.kill();
    monitor.kill();
    await driver.stop();
    await proxy.stop();
    await server.stop();
    await bus.stop();
    removeDir(dataHome);
    removeDir(files);
  }
});
