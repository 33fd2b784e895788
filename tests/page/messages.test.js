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
