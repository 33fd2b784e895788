"use strict";
// Feedback a user can see and trust (issue 11): lists that follow the server,
// a status the user notices, real tabs, and a drop zone that tells the truth.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { usePageSuite, expectStatus, writeStatus } = require("./support/harness");
const { unusedPort, jsonScript } = require("./support/servers");

const env = usePageSuite();

const optionValues = (page, id) =>
  page.evaluate((listId) => [...document.getElementById(listId).options].map((o) => o.value), id);

// --- Item 3: lists that follow the server ------------------------------------

test("saving the right address after a failed start fills the lists from it", async () => {
  const down = `http://127.0.0.1:${await unusedPort()}`;
  const page = await env.openPage({
    saved: down,
    ready: () => document.getElementById("status").textContent.startsWith("Initial filter load error: "),
  });
  assert.deepEqual(await optionValues(page, "listOs"), [""]);
  await page.fill("#serverUrl", env.fake.url);
  await page.click("#saveServerUrl");
  await expectStatus(page, `Saved endpoint: ${env.fake.url}`);
  await page.waitForFunction(() => document.getElementById("listOs").options.length === 3);
  assert.deepEqual(await optionValues(page, "listOs"), ["", "linux", "windows"]);
  // The refresh that succeeds writes nothing over the save's message.
  await expectStatus(page, `Saved endpoint: ${env.fake.url}`);
});

test("a successful sync or upload refreshes the lists and keeps the choices still offered", async () => {
  env.fake.routeJson("GET", "/packages/filters", {
    os_options: ["linux", "windows"],
    distro_options: ["debian"],
    release_options: ["12"],
    package_options: ["one"],
  });
  env.fake.routeJson("GET", "/packages", { packages: [] });
  const page = await env.openPage();
  await page.click("#tabList");
  for (const [id, value] of [
    ["#listOs", "linux"],
    ["#listDistro", "debian"],
    ["#listRelease", "12"],
  ]) {
    await page.selectOption(id, value);
    await expectStatus(page, "Select a package to load package list.");
  }
  await page.selectOption("#listPackage", "one");
  await expectStatus(page, "Loaded 0 package records.");

  // The sync inserted records: the server now offers more.
  env.fake.routeJson("GET", "/packages/filters", {
    os_options: ["linux", "windows"],
    distro_options: ["debian", "ubuntu"],
    release_options: ["12"],
    package_options: ["one", "two"],
  });
  env.fake.route("POST", "/packages/sync", { body: '{"scanned_packages": 2, "inserted_packages": 1}' });
  const before = env.fake.requestsTo("GET", "/packages/filters").length;
  await page.click("#syncPackagesBtn");
  await expectStatus(page, "Sync completed. Scanned: 2, Inserted: 1");
  await page.waitForFunction(() => document.getElementById("listPackage").options.length === 3);
  const refresh = env.fake.requestsTo("GET", "/packages/filters")[before];
  assert.equal(refresh.rawQuery, "os=linux&distro=debian&release=12");
  assert.deepEqual(await optionValues(page, "listDistro"), ["", "debian", "ubuntu"]);
  assert.deepEqual(
    await page.evaluate(() =>
      ["listOs", "listDistro", "listRelease", "listPackage"].map((id) => document.getElementById(id).value),
    ),
    ["linux", "debian", "12", "one"],
  );
  await expectStatus(page, "Sync completed. Scanned: 2, Inserted: 1");

  // An upload that was stored brings its package into the lists.
  env.fake.routeJson("GET", "/packages/filters", {
    os_options: ["linux", "windows"],
    distro_options: ["debian", "ubuntu"],
    release_options: ["12"],
    package_options: ["one", "three", "two"],
  });
  env.fake.route("POST", "/packages/upload", { status: 201, body: "stored" });
  await page.click("#tabUpload");
  await page.fill("#distro", "debian");
  await page.fill("#release", "12");
  await page.fill("#package", "three");
  await page.fill("#version", "1");
  await page.setInputFiles("#packageFileInput", { name: "three.deb", mimeType: "", buffer: Buffer.from("3") });
  await page.click("#uploadBtn");
  await expectStatus(page, "Upload succeeded:\nstored");
  await page.waitForFunction(() => document.getElementById("listPackage").options.length === 4);
  assert.equal(await page.inputValue("#listPackage"), "one");
});

test("a failed sync or upload refreshes nothing; a failed refresh after success is told below it", async () => {
  const page = await env.openPage();
  env.fake.route("POST", "/packages/sync", { status: 500, body: "broken" });
  const before = env.fake.requestsTo("GET", "/packages/filters").length;
  await page.click("#tabList");
  await page.click("#syncPackagesBtn");
  await expectStatus(page, "Sync failed (500): broken");
  env.fake.route("POST", "/packages/upload", { status: 409, body: "exists" });
  await page.click("#tabUpload");
  await page.selectOption("#os", "windows");
  await page.fill("#package", "p");
  await page.fill("#version", "1");
  await page.setInputFiles("#packageFileInput", { name: "p.zip", mimeType: "", buffer: Buffer.from("z") });
  await page.click("#uploadBtn");
  await expectStatus(page, "Upload failed (409): exists");
  assert.equal(env.fake.requestsTo("GET", "/packages/filters").length, before, "a failure refreshed the lists");

  env.fake.route("POST", "/packages/upload", { status: 201, body: "stored" });
  env.fake.route("GET", "/packages/filters", { status: 503, body: '{"detail":"busy"}' });
  await page.click("#uploadBtn");
  await expectStatus(page, 'Upload succeeded:\nstored\nFilter load error: Error: {"detail":"busy"}');
  assert.deepEqual(await optionValues(page, "listOs"), ["", "linux", "windows"], "the lists were changed");
});

// --- Item 4: a status the user notices ---------------------------------------

test("the status block is a polite live region", async () => {
  const page = await env.openPage();
  await expectStatus(page, "Ready");
  const region = await page.evaluate(() => {
    const block = document.getElementById("status");
    return { role: block.getAttribute("role"), live: block.getAttribute("aria-live") };
  });
  // role="status" carries aria-live="polite" by itself.
  assert.equal(region.role, "status");
  assert.ok(region.live === null || region.live === "polite");
});

// The page's scroll position, the status card's box and what lies under a
// point of the window.
const scrollAndStatus = (page, [x, y] = [0, 0]) =>
  page.evaluate(
    ([px, py]) => {
      const box = document.getElementById("status").closest(".card").getBoundingClientRect();
      const under = document.elementFromPoint(px, py);
      return {
        scrollY: window.scrollY,
        statusInView: box.top >= 0 && box.bottom <= window.innerHeight,
        under: under ? under.id || under.tagName : null,
      };
    },
    [x, y],
  );

test("the status card is in view at every window size, on both screens, scrolled to either end", async () => {
  const packages = Array.from({ length: 40 }, (_, i) => ({
    version: `1.${i}`,
    filename: `many-${i}.zip`,
    checksum_filename: `many-${i}.zip.checksum`,
    stored_path: `windows/many/1.${i}/many-${i}.zip`,
  }));
  env.fake.routeJson("GET", "/packages/filters", { os_options: ["windows"], package_options: ["many"] });
  env.fake.routeJson("GET", "/packages", { packages });
  const page = await env.openPage();
  for (const [width, height] of [
    [640, 480],
    [1280, 880],
    [980, 760],
  ]) {
    await page.setViewportSize({ width, height });
    for (const tab of ["#tabUpload", "#tabList"]) {
      await page.click(tab);
      if (tab === "#tabList") {
        await page.selectOption("#listPackage", "many");
        await expectStatus(page, "Loaded 40 package records.");
      }
      for (const end of [0, 1e6]) {
        await page.evaluate((y) => window.scrollTo(0, y), end);
        const seen = await scrollAndStatus(page);
        assert.equal(seen.statusInView, true, `${width} x ${height}, ${tab}, scrolled to ${end}`);
      }
    }
  }
});

test("a message or a list that refills moves nothing under the pointer", async () => {
  env.fake.routeJson("GET", "/packages/filters", { os_options: ["linux", "windows"], package_options: ["p"] });
  const page = await env.openPage();
  await page.setViewportSize({ width: 640, height: 480 });
  await page.click("#tabList");
  // Choosing an OS refills the lists and says that a package is still to be
  // chosen; the page stays where it is.
  for (const [os, scroll] of [
    ["windows", 0],
    ["linux", 120],
  ]) {
    await page.evaluate((y) => window.scrollTo(0, y), scroll);
    const box = await page.locator("#listOs").boundingBox();
    const point = [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
    const before = await scrollAndStatus(page, point);
    await writeStatus(page, "");
    await page.selectOption("#listOs", os);
    await expectStatus(page, "Select a package to load package list.");
    assert.deepEqual(await scrollAndStatus(page, point), before);
    assert.equal(before.under, "listOs");
  }
  // A list that shrinks under a page scrolled down must not pull the page
  // down with it: the choice just made stays under the pointer.
  const records = (count) =>
    Array.from({ length: count }, (_, i) => ({
      version: `1.${i}`,
      filename: `p-${i}.zip`,
      checksum_filename: `p-${i}.zip.checksum`,
      stored_path: `windows/p/1.${i}/p-${i}.zip`,
    }));
  env.fake.routeJson("GET", "/packages/filters", { os_options: ["windows"], package_options: ["p", "q"] });
  env.fake.route("GET", "/packages", ...[40, 1].map((count) => jsonScript({ packages: records(count) })));
  await page.selectOption("#listOs", "windows");
  await page.selectOption("#listPackage", "p");
  await expectStatus(page, "Loaded 40 package records.");
  await page.evaluate(() => {
    const select = document.getElementById("listPackage");
    window.scrollTo(0, select.getBoundingClientRect().top + window.scrollY - 10);
  });
  const chosen = await page.locator("#listPackage").boundingBox();
  const point = [Math.round(chosen.x + chosen.width / 2), Math.round(chosen.y + chosen.height / 2)];
  const atChoice = await scrollAndStatus(page, point);
  await page.selectOption("#listPackage", "q");
  await expectStatus(page, "Loaded 1 package records.");
  assert.deepEqual(await scrollAndStatus(page, point), atChoice);
  assert.equal(atChoice.under, "listPackage");
  // Scrolling back up gives the room held for the shorter list back.
  const nextFrames = () =>
    page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.evaluate(() => window.scrollTo(0, 0));
  await nextFrames();
  await page.evaluate(() => window.scrollTo(0, 1e6));
  await nextFrames();
  const bottom = await page.evaluate(() => {
    const status = document.getElementById("status").closest(".card").getBoundingClientRect();
    const table = document.getElementById("packageTableBody").closest("table").getBoundingClientRect();
    return status.top - table.bottom;
  });
  assert.ok(bottom < 200, `no blank room left under the table: ${bottom} px`);
  // A long message scrolls inside its block; the card keeps its size.
  await page.click("#tabUpload");
  const card = () => page.locator(".status-card").boundingBox();
  const before = await card();
  await page.evaluate(() => {
    document.getElementById("status").textContent = "line\n".repeat(40);
  });
  assert.deepEqual(await card(), before);
});

// --- Item 6: real tabs ----------------------------------------------------------

async function tabState(page) {
  return page.evaluate(() => {
    const tab = (id) => {
      const el = document.getElementById(id);
      return {
        role: el.getAttribute("role"),
        selected: el.getAttribute("aria-selected"),
        tabIndex: el.tabIndex,
        controls: el.getAttribute("aria-controls").split(" "),
      };
    };
    const panels = [...document.querySelectorAll('[role="tabpanel"]')].map((panel) => [
      panel.id,
      panel.getAttribute("aria-labelledby"),
      !panel.classList.contains("hidden"),
    ]);
    return {
      list: document.querySelector(".tabs").getAttribute("role"),
      upload: tab("tabUpload"),
      packageList: tab("tabList"),
      panels,
      focused: document.activeElement.id,
    };
  });
}

test("the tab bar is a tablist whose tabs control their panels and move with the arrow keys", async () => {
  const page = await env.openPage();
  const start = await tabState(page);
  assert.equal(start.list, "tablist");
  assert.deepEqual(start.upload, {
    role: "tab",
    selected: "true",
    tabIndex: 0,
    controls: ["uploadPanel"],
  });
  assert.deepEqual(start.packageList, { role: "tab", selected: "false", tabIndex: -1, controls: ["listCard"] });
  assert.deepEqual(start.panels, [
    ["uploadPanel", "tabUpload", true],
    ["listCard", "tabList", false],
  ]);

  await page.focus("#tabUpload");
  await page.keyboard.press("ArrowRight");
  let state = await tabState(page);
  assert.equal(state.focused, "tabList");
  assert.deepEqual([state.upload.selected, state.packageList.selected], ["false", "true"]);
  assert.deepEqual([state.upload.tabIndex, state.packageList.tabIndex], [-1, 0]);
  assert.deepEqual(
    state.panels.map((p) => p[2]),
    [false, true],
  );

  // Wrapping, Home and End.
  for (const [key, focused] of [
    ["ArrowRight", "tabUpload"],
    ["ArrowLeft", "tabList"],
    ["ArrowLeft", "tabUpload"],
    ["End", "tabList"],
    ["Home", "tabUpload"],
  ]) {
    await page.keyboard.press(key);
    state = await tabState(page);
    assert.equal(state.focused, focused, key);
    assert.equal(state[focused === "tabUpload" ? "upload" : "packageList"].selected, "true", key);
  }

  // Tab leaves the tab bar for the panel; a click selects as before.
  await page.keyboard.press("Tab");
  assert.equal((await tabState(page)).focused, "serverUrl");
  await page.click("#tabList");
  state = await tabState(page);
  assert.deepEqual(
    [state.upload.selected, state.packageList.selected, state.packageList.tabIndex],
    ["false", "true", 0],
  );
});

// --- Item 8: the drop zone tells the truth --------------------------------------

test("the drop zone shows the chosen file and no input tooltip source lies under a resting pointer", async () => {
  const page = await env.openPage();
  const zone = () =>
    page.evaluate(() => {
      const dropZone = document.getElementById("dropZone");
      const box = dropZone.getBoundingClientRect();
      const under = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return {
        text: dropZone.textContent,
        underPointer: under.id || under.className,
        dragging: dropZone.classList.contains("dragging"),
      };
    });
  const atRest = await zone();
  assert.equal(atRest.text, "Drag package file here");
  assert.notEqual(atRest.underPointer, "dropFileInput", "the invisible file input lies under the pointer");

  await page.setInputFiles("#packageFileInput", { name: "picked.deb", mimeType: "", buffer: Buffer.from("p") });
  assert.equal((await zone()).text, "Drag package file hereChosen file: picked.deb");
  await page.hover("#dropZone");
  assert.notEqual((await zone()).underPointer, "dropFileInput");

  // While a drag hovers, the input takes drops; passing from the zone onto
  // its input keeps the highlight, leaving the zone ends it.
  const dragged = await page.evaluate(() => {
    const dropZone = document.getElementById("dropZone");
    const input = document.getElementById("dropFileInput");
    const box = dropZone.getBoundingClientRect();
    const at = (x, y) => ({
      clientX: x,
      clientY: y,
      bubbles: true,
      cancelable: true,
      dataTransfer: new DataTransfer(),
    });
    const cx = box.left + box.width / 2;
    const cy = box.top + box.height / 2;
    dropZone.dispatchEvent(new DragEvent("dragover", at(cx, cy)));
    const inputTakesPart = document.elementFromPoint(cx, cy) === input;
    dropZone.dispatchEvent(new DragEvent("dragleave", at(cx, cy)));
    const keptOnInput = dropZone.classList.contains("dragging");
    input.dispatchEvent(new DragEvent("dragleave", at(cx, box.bottom + 20)));
    const endedOutside = !dropZone.classList.contains("dragging");
    return { inputTakesPart, keptOnInput, endedOutside, restingAgain: document.elementFromPoint(cx, cy) !== input };
  });
  assert.deepEqual(dragged, { inputTakesPart: true, keptOnInput: true, endedOutside: true, restingAgain: true });

  const drop = await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File(["d"], "dropped.tar.gz"));
    const dropZone = document.getElementById("dropZone");
    dropZone.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    dropZone.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    return dropZone.textContent;
  });
  assert.equal(drop, "Drag package file hereChosen file: dropped.tar.gz");
  assert.notEqual((await zone()).underPointer, "dropFileInput");
});
