"use strict";
// Messages a user can act on: each keeps its first line and adds, beneath
// it, what failed and what to do.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { usePageSuite, expectStatus, expectStatusMatch, statusText } = require("./support/harness");
const { unusedPort } = require("./support/servers");

const env = usePageSuite();

const hint = (address) => `Could not reach ${address} — is the server running, and is the address right?`;

async function fillLinuxUpload(page, name = "p.deb") {
  await page.fill("#distro", "debian");
  await page.fill("#release", "12");
  await page.fill("#package", "hovar-core");
  await page.fill("#version", "1.0.8");
  await page.setInputFiles("#packageFileInput", {
    name,
    mimeType: "application/octet-stream",
    buffer: Buffer.from("x"),
  });
}

test("with the server down every operation names the address it tried and the likely fix", async () => {
  const down = `http://127.0.0.1:${await unusedPort()}`;
  const page = await env.openPage({
    saved: down,
    ready: () => document.getElementById("status").textContent.startsWith("Initial filter load error: "),
  });
  const start = await statusText(page);
  assert.match(start, /^Initial filter load error: TypeError: [^\n]+\n/);
  assert.equal(start.split("\n")[1], hint(down));

  await fillLinuxUpload(page);
  await page.click("#uploadBtn");
  await expectStatusMatch(page, /^Upload error: TypeError: [^\n]+\n/);
  assert.equal((await statusText(page)).split("\n")[1], hint(down));

  await page.click("#tabList");
  await page.click("#syncPackagesBtn");
  await expectStatusMatch(page, /^Sync error: TypeError: [^\n]+\n/);
  assert.equal((await statusText(page)).split("\n")[1], hint(down));
  // A change of a list and a load: the address the user typed, trailing slash dropped.
  await page.evaluate(() => {
    const osList = document.getElementById("listOs");
    osList.add(new Option("windows", "windows"));
    document.getElementById("listPackage").add(new Option("p", "p"));
  });
  await page.click("#tabUpload");
  await page.fill("#serverUrl", down + "/");
  await page.click("#tabList");
  await page.selectOption("#listOs", "windows");
  await expectStatusMatch(page, /^Filter load error: TypeError: /);
  assert.equal((await statusText(page)).split("\n")[1], hint(down));
  await page.selectOption("#listPackage", "p");
  await expectStatusMatch(page, /^Load error: TypeError: /);
  assert.equal((await statusText(page)).split("\n")[1], hint(down));
});

test("an address that does not answer is said beside the field, at start and on saving, until one answers", async () => {
  const down = `http://127.0.0.1:${await unusedPort()}`;
  const other = `http://127.0.0.1:${await unusedPort()}`;
  const note = (page) => page.textContent("#serverUrlNote");
  const page = await env.openPage({
    saved: down,
    ready: () => document.getElementById("status").textContent.startsWith("Initial filter load error: "),
  });
  assert.match(await note(page), new RegExp(`^Saved, but ${down} does not answer: TypeError: \\S`));
  assert.equal(
    await page.getAttribute("#serverUrl", "aria-describedby"),
    "serverUrlNote",
    "the note is read with the field",
  );

  // Typing makes it an address nobody has tried yet.
  await page.fill("#serverUrl", other);
  assert.equal(await note(page), "");
  await page.press("#serverUrl", "Enter");
  await expectStatusMatch(page, new RegExp(`^Saved endpoint: ${other}\nFilter load error: `));
  await page.waitForFunction(() => document.getElementById("serverUrlNote").textContent !== "");
  assert.match(await note(page), new RegExp(`^Saved, but ${other} does not answer: TypeError: \\S`));

  await page.fill("#serverUrl", env.fake.url);
  await page.click("#saveServerUrl");
  await expectStatus(page, "Saved endpoint: " + env.fake.url);
  assert.equal(await note(page), "");
});

test("an answer the page cannot read is no unreachable server", async () => {
  env.fake.routeJson("GET", "/packages/filters", { os_options: ["windows"], package_options: ["p"] });
  env.fake.route("GET", "/packages", { body: "null" });
  const page = await env.openPage();
  await page.click("#tabList");
  await page.selectOption("#listOs", "windows");
  await page.selectOption("#listPackage", "p");
  await expectStatusMatch(page, /^Load error: TypeError: /);
  assert.equal((await statusText(page)).includes("Could not reach"), false);
});

test("a refused upload says under the server's answer what it means and what to do", async () => {
  const error = (text) => JSON.stringify({ error: text });
  const cases = [
    [
      409,
      error("a package record already exists for linux/debian/12/hovar-core/1.0.8/p.deb"),
      "hovar-core 1.0.8 is already in the repository (a package record already exists for linux/debian/12/hovar-core/1.0.8/p.deb). Raise the version, for example to 1.0.9, to upload this file.",
    ],
    [
      413,
      error("request body of 3221225472 bytes exceeds the limit of 2147483648 bytes"),
      "The server takes uploads of at most 2.0 GiB; this one is 3.0 GiB.",
    ],
    [413, error("request body exceeds the limit of 1048576 bytes"), "The server takes uploads of at most 1.0 MiB."],
    [413, "", "The server refused the upload as too large."],
    [400, error("version must not contain '/'"), "The server says: version must not contain '/'"],
    [403, error("origin x is not allowed"), "The server says: origin x is not allowed"],
  ];
  const page = await env.openPage();
  await fillLinuxUpload(page);
  for (const [status, body, line] of cases) {
    env.fake.route("POST", "/packages/upload", { status, body, headers: { "Content-Type": "application/json" } });
    await page.click("#uploadBtn");
    await expectStatus(page, `Upload failed (${status}): ${body}\n${line}`);
  }
  // A body that is no JSON error stays as it was, with nothing added.
  env.fake.route("POST", "/packages/upload", { status: 500, body: "<b>disk on fire</b>" });
  await page.click("#uploadBtn");
  await expectStatus(page, "Upload failed (500): <b>disk on fire</b>");
});

test("a missing field is named under the seed's line, marked invalid and given the focus", async () => {
  const page = await env.openPage();
  const marks = () =>
    page.evaluate(() => ({
      invalid: ["distro", "release", "package", "version"].filter(
        (id) => document.getElementById(id).getAttribute("aria-invalid") === "true",
      ),
      focused: document.activeElement.id,
    }));
  await page.setInputFiles("#packageFileInput", {
    name: "p.deb",
    mimeType: "application/x-deb",
    buffer: Buffer.from("x"),
  });
  await page.fill("#distro", "debian");
  await page.click("#uploadBtn");
  await expectStatus(page, "os, package and version are required.\nMissing: Package Name, Version.");
  assert.deepEqual(await marks(), { invalid: ["package", "version"], focused: "package" });
  // The mark shows, not only to a screen reader.
  const border = (id) => page.evaluate((field) => getComputedStyle(document.getElementById(field)).borderTopColor, id);
  assert.notEqual(await border("version"), await border("distro"));

  // Typing into a marked field takes its mark away.
  await page.keyboard.type("hovar-core");
  assert.deepEqual(await marks(), { invalid: ["version"], focused: "package" });
  await page.fill("#version", "1");
  await page.click("#uploadBtn");
  await expectStatus(page, "distro and release are required for linux.\nMissing: Release.");
  assert.deepEqual(await marks(), { invalid: ["release"], focused: "release" });

  // For windows the two fields are not asked for and show no sample values.
  await page.selectOption("#os", "windows");
  assert.deepEqual(
    await page.evaluate(() =>
      ["distro", "release"].map((id) => [
        document.getElementById(id).disabled,
        document.getElementById(id).placeholder,
      ]),
    ),
    [
      [true, ""],
      [true, ""],
    ],
  );
  await page.selectOption("#os", "linux");
  assert.deepEqual(
    await page.evaluate(() => ["distro", "release"].map((id) => document.getElementById(id).placeholder)),
    ["debian", "12"],
  );
});

test("a file name the server would refuse is refused before anything is read or sent, with the rule", async () => {
  const tooLong = "a".repeat(243) + ".deb"; // 247 bytes: its checksum file name would be 256
  const longest = "a".repeat(242) + ".deb"; // 246 bytes: 255 with ".checksum"
  const wide = "\u00e4".repeat(120) + ".deb"; // 244 bytes in UTF-8 from 124 characters: 253
  const cases = [
    [
      tooLong,
      "File name too long: its checksum file name would be 256 bytes, and the server takes at most 255. Shorten the name to 246 bytes or fewer.",
    ],
    ["p\u0007.deb", "File name contains a control character, which the server refuses. Rename the file."],
    [" p.deb", "File name begins or ends with a blank, which the server refuses. Rename the file."],
    ["p.deb\u00a0", "File name begins or ends with a blank, which the server refuses. Rename the file."],
  ];
  env.fake.route("POST", "/packages/upload", { status: 201, body: "stored" });
  const page = await env.openPage();
  await fillLinuxUpload(page);
  for (const [name, message] of cases) {
    await page.setInputFiles("#packageFileInput", { name, mimeType: "application/x-deb", buffer: Buffer.from("x") });
    await page.click("#uploadBtn");
    await expectStatus(page, message);
  }
  assert.equal(env.fake.requestsTo("POST", "/packages/upload").length, 0);
  for (const name of [longest, wide]) {
    await page.setInputFiles("#packageFileInput", { name, mimeType: "application/x-deb", buffer: Buffer.from("x") });
    await page.click("#uploadBtn");
    await expectStatus(page, "Upload succeeded:\nstored");
  }
});

test("a check's message that no longer describes the page is cleared when the state changes", async () => {
  env.fake.routeJson("GET", "/packages/filters", { os_options: ["windows"], package_options: ["p"] });
  env.fake.routeJson("GET", "/packages", { packages: [] });
  const page = await env.openPage();
  await page.click("#uploadBtn");
  await expectStatus(page, "Please drop a package file.");
  await page.setInputFiles("#packageFileInput", {
    name: "p.deb",
    mimeType: "application/x-deb",
    buffer: Buffer.from("x"),
  });
  await expectStatus(page, "Ready");

  await page.click("#uploadBtn");
  await expectStatusMatch(page, /^os, package and version are required\./);
  await page.click("#tabList");
  await expectStatus(page, "Ready");

  await page.click("#loadListBtn");
  await expectStatus(page, "Select a package to load package list.");
  await page.click("#tabUpload");
  await expectStatus(page, "Ready");

  // An outcome stays true on either screen.
  await page.click("#tabList");
  await page.selectOption("#listPackage", "p");
  await expectStatus(page, "Loaded 0 package records.");
  await page.click("#tabUpload");
  await expectStatus(page, "Loaded 0 package records.");
  await page.setInputFiles("#packageFileInput", {
    name: "q.deb",
    mimeType: "application/x-deb",
    buffer: Buffer.from("x"),
  });
  await expectStatus(page, "Loaded 0 package records.");
});

test("Enter in Server URL saves it; Enter in a metadata field uploads once a file is chosen", async () => {
  env.fake.route("POST", "/packages/upload", { status: 201, body: "stored" });
  const page = await env.openPage();
  await page.fill("#serverUrl", env.fake.url + "/");
  await page.press("#serverUrl", "Enter");
  await expectStatus(page, `Saved endpoint: ${env.fake.url}`);

  await page.fill("#distro", "debian");
  await page.fill("#release", "12");
  await page.fill("#package", "hovar-core");
  await page.fill("#version", "1.0.8");
  await page.press("#version", "Enter");
  await expectStatus(page, `Saved endpoint: ${env.fake.url}`);
  assert.equal(env.fake.requestsTo("POST", "/packages/upload").length, 0);

  await page.setInputFiles("#packageFileInput", {
    name: "p.deb",
    mimeType: "application/x-deb",
    buffer: Buffer.from("x"),
  });
  for (const id of ["#package", "#distro"]) {
    await page.press(id, "Enter");
    await expectStatus(page, "Upload succeeded:\nstored");
    await page.evaluate(() => {
      document.getElementById("status").textContent = "";
    });
  }
  assert.equal(env.fake.requestsTo("POST", "/packages/upload").length, 2);
});
