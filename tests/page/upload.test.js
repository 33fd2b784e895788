"use strict";
// The upload: choosing a file (picker and drops), the checks in their order,
// the request body to the byte, its outcomes and the button.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const {
  usePageSuite,
  expectStatus,
  expectStatusMatch,
  expectHeldRequestOutcome,
  requestsSince,
  writeStatus,
} = require("./support/harness");
const { parseMultipart } = require("./support/multipart");

const env = usePageSuite();

const EMPTY_SHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

async function fillMetadata(page, fields) {
  if (fields.os !== undefined) {
    await page.selectOption("#os", fields.os);
  }
  for (const id of ["distro", "release", "package", "version"]) {
    if (fields[id] !== undefined) {
      await page.fill(`#${id}`, fields[id]);
    }
  }
}

async function pick(page, name, content = "x", mimeType = "application/octet-stream") {
  await page.setInputFiles("#packageFileInput", { name, mimeType, buffer: Buffer.from(content) });
}

// Drops files built inside the page (name, content, type) and/or a piece of
// text on the drop zone, as the browser delivers a real drop.
async function drop(page, files, text) {
  return page.evaluate(
    ([entries, dropText]) => {
      const transfer = new DataTransfer();
      for (const entry of entries) {
        transfer.items.add(new File([entry.content], entry.name, { type: entry.type || "" }));
      }
      if (dropText !== null) {
        transfer.setData("text/plain", dropText);
      }
      const zone = document.getElementById("dropZone");
      const fire = (type) =>
        zone.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
      const overAllowed = !fire("dragover");
      const highlighted = zone.classList.contains("dragging");
      const dropHandled = !fire("drop");
      return { overAllowed, highlighted, dropHandled, highlightedAfter: zone.classList.contains("dragging") };
    },
    [files.map((f) => ({ type: "", content: "x", ...f })), text === undefined ? null : text],
  );
}

async function displayedNames(page) {
  return page.evaluate(() => [
    document.getElementById("packageFileName").textContent,
    document.getElementById("checksumFileName").textContent,
  ]);
}

function checksumLine(content, name) {
  return crypto.createHash("sha256").update(content).digest("hex") + "  " + name + "\n";
}

// [name, filename, contentType, data as text] of each part.
function summarise(parts) {
  return parts.map((p) => [p.name, p.filename, p.contentType, p.data.toString("utf8")]);
}

test("the checks run in order, report only the first failure and send nothing", async () => {
  const page = await env.openPage();
  const cases = [
    // [what to change before pressing, expected message]
    [async () => fillMetadata(page, { os: "linux" }), "Please drop a package file."],
    [async () => page.fill("#serverUrl", " //"), "Please configure server URL first."],
    [
      async () => {
        await page.fill("#serverUrl", env.fake.url);
        await pick(page, "a.deb");
      },
      "os, package and version are required.\nMissing: Package Name, Version.",
    ],
    [
      async () => fillMetadata(page, { package: "  ", version: "1" }),
      "os, package and version are required.\nMissing: Package Name.",
    ],
    [
      async () => fillMetadata(page, { package: "p", version: " \t" }),
      "os, package and version are required.\nMissing: Version.",
    ],
    [
      async () => fillMetadata(page, { version: "1" }),
      "distro and release are required for linux.\nMissing: Distro, Release.",
    ],
    [
      async () => fillMetadata(page, { distro: "debian", release: "\u00a0" }),
      "distro and release are required for linux.\nMissing: Release.",
    ],
    [
      async () => fillMetadata(page, { distro: " ", release: "12" }),
      "distro and release are required for linux.\nMissing: Distro.",
    ],
  ];
  for (const [arrange, message] of cases) {
    await arrange();
    await writeStatus(page, "");
    const mark = page.requestLog.length;
    await page.click("#uploadBtn");
    await expectStatus(page, message);
    assert.deepEqual(await requestsSince(page, mark, env.fake.url), [], `a request was sent for: ${message}`);
    assert.equal(await page.isEnabled("#uploadBtn"), true);
  }
});

test("the request carries nine parts for linux and seven for windows, byte for byte", async () => {
  env.fake.route("POST", "/packages/upload", { status: 201, body: "ok" });
  const page = await env.openPage();

  // linux: picked with a media type, values trimmed, distro and release last
  await fillMetadata(page, {
    os: "linux",
    distro: " debian ",
    release: "\t12 ",
    package: " hovar-core ",
    version: " 1.0.8 ",
  });
  await pick(page, "abc.txt", "abc", "text/plain");
  await page.click("#uploadBtn");
  await expectStatus(page, "Upload succeeded:\nok");
  assert.deepEqual(await page.evaluate(() => document.getElementById("package").value), " hovar-core ");

  // windows: distro and release typed but disabled and not sent; an empty
  // dropped file without a media type; a name that needs escaping in headers
  await fillMetadata(page, { os: "windows" });
  assert.deepEqual(
    await page.evaluate(() =>
      ["distro", "release"].map((id) => [document.getElementById(id).disabled, document.getElementById(id).value]),
    ),
    [
      [true, " debian "],
      [true, "\t12 "],
    ],
  );
  // (A line break in a name is refused before sending: see messages.test.js.)
  const oddName = 'q"u\\ote \u00e4\u65e5.bin';
  await drop(page, [{ name: oddName, content: "" }]);
  await page.click("#uploadBtn");
  await expectStatus(page, "Upload succeeded:\nok");

  const [linux, windows] = env.fake.requestsTo("POST", "/packages/upload");
  const linuxParts = parseMultipart(linux.body, linux.headers["content-type"]);
  const abcLine = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  abc.txt\n";
  assert.equal(Buffer.byteLength(abcLine), 74);
  assert.deepEqual(summarise(linuxParts), [
    ["os", undefined, undefined, "linux"],
    ["package", undefined, undefined, "hovar-core"],
    ["version", undefined, undefined, "1.0.8"],
    ["file", "abc.txt", "text/plain", "abc"],
    ["checksum_file", "abc.txt.checksum", "text/plain", abcLine],
    ["filename", undefined, undefined, "abc.txt"],
    ["checksum_filename", undefined, undefined, "abc.txt.checksum"],
    ["distro", undefined, undefined, "debian"],
    ["release", undefined, undefined, "12"],
  ]);
  assert.ok(linuxParts[4].data.equals(Buffer.from(abcLine, "utf8")), "checksum file bytes");

  const windowsParts = parseMultipart(windows.body, windows.headers["content-type"]);
  const escaped = "q%22u\\ote \u00e4\u65e5.bin";
  assert.deepEqual(summarise(windowsParts), [
    ["os", undefined, undefined, "windows"],
    ["package", undefined, undefined, "hovar-core"],
    ["version", undefined, undefined, "1.0.8"],
    ["file", escaped, "application/octet-stream", ""],
    ["checksum_file", escaped + ".checksum", "text/plain", `${EMPTY_SHA256}  ${oddName}\n`],
    ["filename", undefined, undefined, oddName],
    ["checksum_filename", undefined, undefined, oddName + ".checksum"],
  ]);
  assert.equal(windowsParts[4].data.length, 64 + 2 + Buffer.byteLength(oddName) + 1);
  assert.deepEqual(await displayedNames(page), [oddName, oddName + ".checksum (auto)"]);

  for (const request of [linux, windows]) {
    assert.match(request.headers["content-type"], /^multipart\/form-data; boundary=/);
    assert.equal(request.headers.origin, env.pageServer.origin);
    assert.equal(request.headers.cookie, undefined);
  }
  // Reporting the bytes sent makes the browser ask first; it asks for
  // nothing but the POST itself.
  for (const preflight of env.fake.requests.filter((r) => r.method === "OPTIONS")) {
    assert.equal(preflight.path, "/packages/upload");
    assert.equal(preflight.headers["access-control-request-method"], "POST");
    assert.equal(preflight.headers["access-control-request-headers"], undefined);
  }
});

test("each outcome is shown verbatim and the button is disabled only while the request is out", async () => {
  const pageOrigin = env.pageServer.origin;
  const cases = [
    [
      { status: 201, body: "stored <b>a.deb</b>\n<script>window.__hit = 1</script>" },
      "Upload succeeded:\nstored <b>a.deb</b>\n<script>window.__hit = 1</script>",
    ],
    [{ status: 200, body: "" }, "Upload succeeded:\n"],
    [{ status: 200, body: '{"id": 7}', cors: pageOrigin }, 'Upload succeeded:\n{"id": 7}'],
    [{ status: 409, body: "<h1>already stored</h1>" }, "Upload failed (409): <h1>already stored</h1>"],
    [{ status: 401, body: "" }, "Upload failed (401): "],
    [{ status: 302, body: "moved" }, "Upload failed (302): moved"],
    [{ destroy: true }, /^Upload error: TypeError: \S/],
    [{ status: 200, body: "stored", cors: false }, /^Upload error: TypeError: \S/],
    [{ status: 200, body: "stored", cors: "http://other.example" }, /^Upload error: TypeError: \S/],
  ];
  const page = await env.openPage();
  await fillMetadata(page, { os: "windows", package: "p", version: "1" });
  await pick(page, "a.deb");
  for (const [script, expected] of cases) {
    await expectHeldRequestOutcome(
      env,
      page,
      { method: "POST", path: "/packages/upload", button: "#uploadBtn", progress: "Uploading package..." },
      script,
      expected,
    );
  }
  const markup = await page.evaluate(() => ({
    statusChildren: document.getElementById("status").children.length,
    scriptRan: window.__hit !== undefined,
  }));
  assert.deepEqual(markup, { statusChildren: 0, scriptRan: false });
});

test("a file that can no longer be read is reported and nothing is sent", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "stowbench-page-"));
  const file = path.join(dir, "gone.deb");
  fs.writeFileSync(file, "package bytes");
  try {
    const page = await env.openPage();
    await fillMetadata(page, { os: "windows", package: "p", version: "1" });
    await page.setInputFiles("#packageFileInput", file);
    assert.deepEqual(await displayedNames(page), ["gone.deb", "gone.deb.checksum (auto)"]);
    fs.rmSync(file);
    const mark = page.requestLog.length;
    await page.click("#uploadBtn");
    await expectStatusMatch(page, /^Upload error: Not(Readable|Found)Error: \S/);
    assert.deepEqual(await requestsSince(page, mark, env.fake.url), []);
    assert.equal(await page.isEnabled("#uploadBtn"), true);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("drops choose the first file not named .checksum and keep the choice otherwise", async () => {
  env.fake.route("POST", "/packages/upload", { body: "ok" });
  const page = await env.openPage();
  await pick(page, "earlier.deb");
  const cases = [
    // [files, text, expected displayed package name, expected status]
    [[{ name: "pkg.deb" }, { name: "pkg.deb.checksum" }], undefined, "pkg.deb", "before"],
    [[{ name: "two.deb.checksum" }, { name: "two.deb" }], undefined, "two.deb", "before"],
    // Two package files open the queue (queue.test.js): one here.
    [[{ name: "first.deb" }], undefined, "first.deb", "before"],
    [[{ name: "a.checksum" }, { name: "b.checksum" }], undefined, "first.deb", "No valid package file detected."],
    [[], undefined, "first.deb", "No valid package file detected."],
    [[], "some selected text", "first.deb", "No valid package file detected."],
    [
      [{ name: '<img src=x onerror="window.__hit=1">.deb' }],
      undefined,
      '<img src=x onerror="window.__hit=1">.deb',
      "before",
    ],
    [[{ name: "upper.CHECKSUM" }], undefined, "upper.CHECKSUM", "before"],
  ];
  for (const [files, text, expectedName, expectedStatus] of cases) {
    await writeStatus(page, "before");
    const events = await drop(page, files, text);
    assert.deepEqual(events, { overAllowed: true, highlighted: true, dropHandled: true, highlightedAfter: false });
    await expectStatus(page, expectedStatus);
    assert.deepEqual(await displayedNames(page), [expectedName, expectedName + ".checksum (auto)"]);
  }
  const markup = await page.evaluate(() => ({
    children: document.querySelector(".file-list").querySelectorAll("img, script").length,
    hit: window.__hit !== undefined,
    zoneText: document.getElementById("dropZone").textContent,
  }));
  assert.deepEqual(markup, {
    children: 0,
    hit: false,
    zoneText: "Drag package file hereChosen file: upper.CHECKSUM",
  });

  // The last accepted drop is what an upload sends.
  await fillMetadata(page, { os: "windows", package: "p", version: "1" });
  await page.click("#uploadBtn");
  await expectStatus(page, "Upload succeeded:\nok");
  const [upload] = env.fake.requestsTo("POST", "/packages/upload");
  const parts = parseMultipart(upload.body, upload.headers["content-type"]);
  assert.deepEqual([parts[3].filename, parts[4].filename], ["upper.CHECKSUM", "upper.CHECKSUM.checksum"]);
});

// Engines that keep dropped files from the drop event (WebKitGTK) give them
// to the file input under the pointer; the page then takes them from there.
test("a drop handed to the drop zone's file input selects as a drop does", async () => {
  const page = await env.openPage();
  await pick(page, "earlier.deb");
  // As the engine does: the drop event carries no file, and within the same
  // task the input receives the files and reports a change.
  const uriDrop = (names) =>
    page.evaluate((given) => {
      const transfer = new DataTransfer();
      transfer.setData("text/uri-list", "file:///somewhere/pkg.deb");
      const input = document.getElementById("dropFileInput");
      const fire = (type) =>
        input.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
      fire("dragover");
      const highlighted = document.getElementById("dropZone").classList.contains("dragging");
      const leftToInput = fire("drop");
      if (given) {
        const delivered = new DataTransfer();
        for (const name of given) delivered.items.add(new File(["x"], name));
        input.files = delivered.files;
        input.dispatchEvent(new Event("change", { bubbles: true }));
      }
      return {
        highlighted,
        leftToInput,
        highlightedAfter: document.getElementById("dropZone").classList.contains("dragging"),
      };
    }, names);
  const cases = [
    // [names the engine gives the input, expected package name, expected status]
    [["pair.deb.checksum", "pair.deb"], "pair.deb", "before"],
    [["only.checksum"], "pair.deb", "No valid package file detected."],
    [null, "pair.deb", "No valid package file detected."],
  ];
  for (const [names, expectedName, expectedStatus] of cases) {
    await writeStatus(page, "before");
    assert.deepEqual(await uriDrop(names), { highlighted: true, leftToInput: true, highlightedAfter: false });
    await expectStatus(page, expectedStatus);
    assert.deepEqual(await displayedNames(page), [expectedName, expectedName + ".checksum (auto)"]);
    assert.equal(await page.evaluate(() => document.getElementById("dropFileInput").value), "");
  }

  // The input only takes drops: a click on the zone is not a picker.
  const clickPrevented = await page.evaluate(() => {
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    document.getElementById("dropFileInput").dispatchEvent(click);
    return click.defaultPrevented;
  });
  assert.equal(clickPrevented, true);
});

test("the picker accepts any name, and a cancelled pick changes nothing", async () => {
  env.fake.route("POST", "/packages/upload", { body: "ok" });
  const page = await env.openPage();
  await writeStatus(page, "before");
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#selectPackageBtn")]);
  assert.equal(chooser.isMultiple(), true);
  await chooser.setFiles({ name: "tool.checksum", mimeType: "text/plain", buffer: Buffer.from("abc") });
  assert.deepEqual(await displayedNames(page), ["tool.checksum", "tool.checksum.checksum (auto)"]);

  await page.setInputFiles("#packageFileInput", []);
  assert.deepEqual(await displayedNames(page), ["tool.checksum", "tool.checksum.checksum (auto)"]);
  assert.equal(await page.locator("#status").textContent(), "before");

  await fillMetadata(page, { os: "windows", package: "p", version: "1" });
  await page.click("#uploadBtn");
  await expectStatus(page, "Upload succeeded:\nok");
  const [upload] = env.fake.requestsTo("POST", "/packages/upload");
  const parts = parseMultipart(upload.body, upload.headers["content-type"]);
  assert.deepEqual(summarise(parts.slice(3, 5)), [
    ["file", "tool.checksum", "text/plain", "abc"],
    ["checksum_file", "tool.checksum.checksum", "text/plain", checksumLine("abc", "tool.checksum")],
  ]);
});

test("the button is disabled from the click to the end, so a double press sends once; a run keeps its file", async () => {
  env.fake.route("POST", "/packages/upload", { body: "ok", hold: true });
  const page = await env.openPage();
  await fillMetadata(page, { os: "windows", package: "p", version: "1" });
  await pick(page, "first.deb", "first content");
  // Both presses and a new choice land in one task, while the run waits for
  // the file's content: as a double click during a long checksum would.
  const disabledAtClick = await page.evaluate(() => {
    const button = document.getElementById("uploadBtn");
    button.click();
    const disabled = button.disabled;
    button.click();
    const input = document.getElementById("packageFileInput");
    const transfer = new DataTransfer();
    transfer.items.add(new File(["second content"], "second.deb"));
    input.files = transfer.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
    return disabled;
  });
  assert.equal(disabledAtClick, true, "the button was still enabled while the checksum was computed");
  await env.fake.waitFor("POST", "/packages/upload");
  assert.equal(await page.isDisabled("#uploadBtn"), true);
  env.fake.route("POST", "/packages/upload", { body: "ok" });
  env.fake.releaseHeld();
  await expectStatus(page, "Upload succeeded:\nok");
  await page.waitForFunction(() => !document.getElementById("uploadBtn").disabled);

  const uploads = env.fake.requestsTo("POST", "/packages/upload");
  assert.equal(uploads.length, 1, "a second press sent the package again");
  const parts = parseMultipart(uploads[0].body, uploads[0].headers["content-type"]);
  assert.deepEqual(summarise(parts.slice(3, 5)), [
    ["file", "first.deb", "application/octet-stream", "first content"],
    ["checksum_file", "first.deb.checksum", "text/plain", checksumLine("first content", "first.deb")],
  ]);
  assert.deepEqual(await displayedNames(page), ["second.deb", "second.deb.checksum (auto)"]);
});

const progressShown = (page) =>
  page.evaluate(() => ({
    progress: !document.getElementById("uploadProgress").classList.contains("hidden"),
    visible: document.getElementById("cancelUploadBtn").getBoundingClientRect().height > 0,
    text: document.getElementById("uploadProgressText").textContent,
  }));

test("while the request is out a progress bar shows the bytes sent, and it is gone afterwards", async () => {
  const page = await env.openPage();
  assert.deepEqual(await progressShown(page), { progress: false, visible: false, text: "" });
  await fillMetadata(page, { os: "windows", package: "p", version: "1" });
  await pick(page, "big.deb", Buffer.alloc(3 * 1024 * 1024, 1));
  env.fake.route("POST", "/packages/upload", { status: 201, body: "ok", hold: true });
  await page.click("#uploadBtn");
  await env.fake.waitFor("POST", "/packages/upload", 1);
  await page.waitForFunction(() =>
    /^Sending: 100% \(3\.0 MiB of 3\.0 MiB, [\d.]+ (B|KiB|MiB|GiB)\/s\)$/.test(
      document.getElementById("uploadProgressText").textContent,
    ),
  );
  assert.equal((await progressShown(page)).visible, true);
  assert.equal(await page.evaluate(() => document.getElementById("uploadProgressBar").value), 100);
  env.fake.route("POST", "/packages/upload", { status: 201, body: "ok" });
  env.fake.releaseHeld();
  await expectStatus(page, "Upload succeeded:\nok");
  assert.equal((await progressShown(page)).progress, false);
});

test("Cancel ends a running upload at once and Upload can be pressed again", async () => {
  const page = await env.openPage();
  await fillMetadata(page, { os: "windows", package: "p", version: "1" });
  await pick(page, "a.deb");
  env.fake.route("POST", "/packages/upload", { status: 201, body: "ok", hold: true });
  await page.click("#uploadBtn");
  await env.fake.waitFor("POST", "/packages/upload", 1);
  await expectStatus(page, "Uploading package...");
  await page.click("#cancelUploadBtn");
  await expectStatus(page, "Upload cancelled.");
  assert.equal(await page.isEnabled("#uploadBtn"), true);
  assert.equal((await progressShown(page)).progress, false);
  // Nothing of the cancelled run comes back to overwrite the message.
  env.fake.releaseHeld();
  env.fake.route("POST", "/packages/upload", { status: 201, body: "again" });
  await page.click("#uploadBtn");
  await expectStatus(page, "Upload succeeded:\nagain");
});

test("from the keyboard: Tab reaches Cancel during a run, and the focus is back on Upload after it", async () => {
  const page = await env.openPage();
  await fillMetadata(page, { os: "windows", package: "p", version: "1" });
  await pick(page, "a.deb");
  const focused = () => page.evaluate(() => document.activeElement.id);
  for (const ending of ["answer", "Cancel"]) {
    env.fake.route("POST", "/packages/upload", { status: 201, body: "ok", hold: true });
    await page.focus("#uploadBtn");
    await page.keyboard.press("Enter");
    await env.fake.waitFor("POST", "/packages/upload");
    if (ending === "Cancel") {
      await page.keyboard.press("Tab");
      assert.equal(await focused(), "cancelUploadBtn", "Tab from the pressed Upload button");
      await page.keyboard.press("Enter");
      await expectStatus(page, "Upload cancelled.");
    } else {
      env.fake.route("POST", "/packages/upload", { status: 201, body: "ok" });
      env.fake.releaseHeld();
      await expectStatus(page, "Upload succeeded:\nok");
    }
    assert.equal(await focused(), "uploadBtn", `after the ${ending}`);
    env.fake.releaseHeld();
  }
});
