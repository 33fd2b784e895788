"use strict";
// The list at repository scale: the package search, pages and "Show more",
// the two orders, the new columns and their copy buttons, the row's Delete,
// and answers that come back after the user changed the choice.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { usePageSuite, expectStatus, expectStatusMatch, requestsSince, writeStatus } = require("./support/harness");

const env = usePageSuite();

const DIGEST = "0123456789abcdef".repeat(4);

function record(version, extra = {}) {
  return {
    version,
    filename: `hello_${version}_amd64.deb`,
    checksum_filename: `hello_${version}_amd64.deb.checksum`,
    stored_path: `linux/debian/12/hello/${version}/hello_${version}_amd64.deb`,
    os: "linux",
    distro: "debian",
    release: "12",
    package: "hello",
    ...extra,
  };
}

function records(count, from = 0) {
  return Array.from({ length: count }, (_, index) => record(`1.${from + index}`));
}

const LINUX_OPTIONS = {
  os_options: ["linux", "windows"],
  distro_options: ["debian"],
  release_options: ["12"],
  package_options: ["hello", "other"],
};

// Opens the list screen with hello chosen on debian 12, loaded from `first`.
async function openHello(first, options = {}) {
  env.fake.routeJson("GET", "/packages/filters", LINUX_OPTIONS);
  env.fake.routeJson("GET", "/packages", first);
  const page = await env.openPage(options);
  await page.click("#tabList");
  await page.selectOption("#listOs", "linux");
  await page.selectOption("#listDistro", "debian");
  await page.selectOption("#listRelease", "12");
  await page.selectOption("#listPackage", "hello");
  await expectStatusMatch(page, /^Loaded \d+ package records\.$/);
  return page;
}

function versions(page) {
  return page.evaluate(() =>
    [...document.getElementById("packageTableBody").rows].map((row) => row.cells[0].textContent),
  );
}

function countLine(page) {
  return page.evaluate(() => ({
    text: document.getElementById("packageCount").textContent,
    more: !document.getElementById("showMoreBtn").hidden,
  }));
}

function queryOf(request) {
  return Object.fromEntries(new URLSearchParams(request.rawQuery));
}

function listRequests() {
  return env.fake.requestsTo("GET", "/packages").map(queryOf);
}

function packageOptions(page) {
  return page.evaluate(() => [...document.getElementById("listPackage").options].map((option) => option.value));
}

// The first filter request for the search `text` ("" none) from the
// `from`th on, once it has been sent.
async function searchRequest(text, from = 1) {
  for (let count = from; ; count += 1) {
    const request = await env.fake.waitFor("GET", "/packages/filters", count);
    if ((queryOf(request).q ?? "") === text) return request;
  }
}

test("the search narrows the package choice from the server's newest answer, by keyboard alone", async () => {
  const names = ["hello", "Hello-Tools", "shell", "other", "help"];
  env.fake.routeJson("GET", "/packages/filters", { os_options: ["windows"], package_options: names });
  env.fake.routeJson("GET", "/packages", { packages: [record("2.0", { os: "windows" })] });
  const page = await env.openPage();
  await page.click("#tabList");
  const sent = env.fake.requestsTo("GET", "/packages/filters").length;

  // The first answer is held and comes back after a newer one: it is dropped.
  // This server ignores q, so the page narrows the names itself.
  env.fake.route(
    "GET",
    "/packages/filters",
    { body: JSON.stringify({ os_options: ["windows"], package_options: ["help"] }), hold: true },
    { body: JSON.stringify({ os_options: ["windows"], package_options: names }) },
  );
  await page.focus("#listSearch");
  await page.keyboard.type("he");
  // Keys typed further apart than the pause each ask: the test waits for
  // the request of the whole text.
  const first = await searchRequest("he", sent + 1);
  assert.deepEqual(queryOf(first), { q: "he", limit: "50" });
  await page.keyboard.type("llo");
  await searchRequest("hello", sent + 2);
  await page.waitForFunction(() => document.getElementById("listPackage").options.length === 3);
  env.fake.releaseHeld();
  await page.waitForFunction(
    () => document.getElementById("listSearchNote").textContent === "2 names contain “hello”.",
  );
  await writeStatus(page, "");
  const mark = page.requestLog.length;
  assert.deepEqual(await requestsSince(page, mark, env.fake.url), []);
  assert.deepEqual(await packageOptions(page), ["", "hello", "Hello-Tools"], "the late answer was dropped");

  // Down goes to the choice; Enter with a name typed in full takes it and loads.
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.evaluate(() => document.activeElement.id), "listPackage");
  await page.focus("#listSearch");
  await page.keyboard.press("Enter");
  await expectStatus(page, "Loaded 1 package records.");
  assert.equal(await page.inputValue("#listPackage"), "hello");
  assert.equal(listRequests().pop().package, "hello");

  // Nothing matches: said beside the field; an empty search gives every name.
  await page.fill("#listSearch", "zzz");
  await page.waitForFunction(
    () => document.getElementById("listSearchNote").textContent === "No package name contains “zzz”.",
  );
  assert.deepEqual(await packageOptions(page), [""]);
  const asked = env.fake.requestsTo("GET", "/packages/filters").length;
  await page.fill("#listSearch", "");
  await page.waitForFunction(() => document.getElementById("listPackage").options.length === 6);
  assert.equal(await page.textContent("#listSearchNote"), "");
  assert.equal((await searchRequest("", asked + 1)).rawQuery, "");
});

test("typing narrows the package choice at once, before the server answers, and its answer then wins", async () => {
  const names = ["hello", "Hello-Tools", "shell", "other", "help"];
  // What each server answers for "HEL", a name added since the page's list
  // came among it, and what the choice then offers.
  const servers = [
    ["a server that narrows", ["Helm", "hello"], ["", "Helm", "hello"]],
    [
      "an older server that ignores q",
      ["Helm", "hello", "Hello-Tools", "other", "shell", "help", "zlib"],
      ["", "Helm", "hello", "Hello-Tools", "shell", "help"],
    ],
  ];
  for (const [server, answer, offered] of servers) {
    env.fake.routeJson("GET", "/packages/filters", { os_options: ["windows"], package_options: names });
    const page = await env.openPage();
    await page.click("#tabList");
    env.fake.route("GET", "/packages/filters", {
      body: JSON.stringify({ os_options: ["windows"], package_options: answer }),
      hold: true,
    });
    await page.focus("#listSearch");
    await page.keyboard.type("HEL");
    assert.deepEqual(queryOf(await searchRequest("HEL")), { q: "HEL", limit: "50" }, server);
    // Every answer is still held back: the names shown are the page's own.
    assert.deepEqual(await packageOptions(page), ["", "hello", "Hello-Tools", "shell", "help"], server);
    assert.equal(await page.textContent("#listSearchNote"), "4 names contain “HEL”.", server);

    env.fake.releaseHeld();
    await page.waitForFunction((n) => document.getElementById("listPackage").options.length === n, offered.length);
    assert.deepEqual(await packageOptions(page), offered, server);
    assert.equal(await page.textContent("#listSearchNote"), `${offered.length - 1} names contain “HEL”.`, server);
    // The other lists come from the answer as before.
    assert.deepEqual(
      await page.evaluate(() => [...document.getElementById("listOs").options].map((option) => option.value)),
      ["", "windows"],
      server,
    );
    env.fake.reset();
  }
});

test("an answer for a choice the user has since changed is dropped", async () => {
  const helloRows = { packages: [record("1.0")] };
  const otherRows = { packages: [record("9.9", { package: "other" }), record("9.8", { package: "other" })] };
  const page = await openHello(helloRows);

  // hello's answer is held, other's comes first; hello's then arrives late.
  env.fake.route(
    "GET",
    "/packages",
    { body: JSON.stringify({ packages: [record("1.1")] }), hold: true },
    { body: JSON.stringify(otherRows) },
  );
  await page.click("#loadListBtn");
  await env.fake.waitFor("GET", "/packages", 2);
  await page.selectOption("#listPackage", "other");
  await expectStatus(page, "Loaded 2 package records.");
  env.fake.releaseHeld();
  await writeStatus(page, "after");
  await requestsSince(page, page.requestLog.length, env.fake.url);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
  assert.deepEqual(await versions(page), ["9.9", "9.8"]);
  assert.equal(await page.textContent("#status"), "after");

  // A filter changed while a load is out: its answer, or its failure, is dropped too.
  env.fake.route("GET", "/packages", { status: 500, body: "late failure", hold: true });
  await page.click("#loadListBtn");
  await env.fake.waitFor("GET", "/packages", 4);
  env.fake.routeJson("GET", "/packages/filters", { ...LINUX_OPTIONS, package_options: ["hello"] });
  await page.selectOption("#listOs", "windows");
  await expectStatus(page, "Select a package to load package list.");
  env.fake.releaseHeld();
  await requestsSince(page, page.requestLog.length, env.fake.url);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
  assert.equal(await page.textContent("#status"), "Select a package to load package list.");
  assert.equal(await page.isDisabled("#loadListBtn"), false);
});

test("a long list comes a page at a time, on Show more and on scrolling", async () => {
  const page = await openHello({ packages: records(200), next: "c1", total: 100000 });
  assert.deepEqual(await countLine(page), { text: "Showing 200 of 100,000 package records.", more: true });
  assert.equal((await versions(page)).length, 200);
  assert.deepEqual(listRequests()[0], {
    os: "linux",
    package: "hello",
    distro: "debian",
    release: "12",
    limit: "200",
    sort: "version",
  });

  // Pressed where it is, so that the press is all that asks.
  env.fake.routeJson("GET", "/packages", { packages: records(200, 200), next: "c2", total: 100000 });
  await page.$eval("#showMoreBtn", (button) => button.click());
  await expectStatus(page, "Showing 400 of 100,000 package records.");
  assert.equal(listRequests()[1].after, "c1");

  // Scrolling to the end asks for the rest without a press.
  env.fake.routeJson("GET", "/packages", { packages: records(50, 400), next: null, total: 450 });
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await expectStatus(page, "Showing 450 of 450 package records.");
  assert.deepEqual(await countLine(page), { text: "Showing 450 of 450 package records.", more: false });
  const shown = await versions(page);
  assert.equal(new Set(shown).size, 450);
  assert.deepEqual([shown[0], shown[449]], ["1.0", "1.449"]);
  assert.equal(listRequests()[2].after, "c2");
});

test("the first rows of a page are on screen a frame before the rest, which brings the count", async () => {
  // Each change of the rows as it happens: how many, and what the count said.
  const watchRows = (context) =>
    context.addInitScript(() => {
      window.rowSteps = [];
      document.addEventListener("DOMContentLoaded", () => {
        const body = document.getElementById("packageTableBody");
        const count = document.getElementById("packageCount");
        new MutationObserver(() => window.rowSteps.push([body.rows.length, count.textContent])).observe(body, {
          childList: true,
        });
      });
    });
  for (const [answer, total] of [
    [{ packages: records(200), next: "c1", total: 100000 }, "100,000"],
    [{ packages: records(450) }, "450"],
  ]) {
    const page = await openHello(answer, { setup: watchRows });
    const steps = (await page.evaluate(() => window.rowSteps)).filter(([rows]) => rows > 0);
    assert.deepEqual(steps, [
      [40, ""],
      [200, `Showing 200 of ${total} package records.`],
    ]);
    assert.deepEqual(
      await versions(page),
      records(200).map((r) => r.version),
    );
  }
});

test("a whole list from a server without pages shows its first rows and the rest on scrolling", async () => {
  const page = await openHello({ packages: records(450) });
  await expectStatus(page, "Loaded 450 package records.");
  assert.deepEqual(await countLine(page), { text: "Showing 200 of 450 package records.", more: true });
  const sent = env.fake.requestsTo("GET", "/packages").length;
  for (const count of [400, 450]) {
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await page.waitForFunction((n) => document.getElementById("packageTableBody").rows.length === n, count);
  }
  assert.deepEqual(await countLine(page), { text: "Showing 450 of 450 package records.", more: false });
  assert.deepEqual(
    await versions(page),
    records(450).map((r) => r.version),
  );
  assert.equal(env.fake.requestsTo("GET", "/packages").length, sent, "the rest came from the answer already read");
});

test("the Version and Added headers sort the list, newest first, and say so", async () => {
  const page = await openHello({ packages: [record("2.0"), record("1.0")], next: null, total: 2 });
  const sortState = () =>
    page.evaluate(() => [...document.querySelectorAll("thead th")].map((th) => th.getAttribute("aria-sort")));
  assert.deepEqual((await sortState()).slice(0, 6), ["descending", null, null, null, null, null]);

  env.fake.routeJson("GET", "/packages", { packages: [record("1.0"), record("2.0")], next: null, total: 2 });
  await page.focus("#sortAdded");
  await page.keyboard.press("Enter");
  await expectStatus(page, "Loaded 2 package records.");
  await page.waitForFunction(() => document.getElementById("packageTableBody").rows[0].cells[0].textContent === "1.0");
  assert.deepEqual((await sortState()).slice(0, 6), [null, null, null, null, null, "descending"]);
  assert.equal(listRequests().pop().sort, "added");

  // A server without pages sends its version order; the page orders by Added.
  env.fake.routeJson("GET", "/packages", {
    packages: [
      record("3.0", { added_at: "2026-01-02T00:00:00Z" }),
      record("2.0", { added_at: "2026-03-01T00:00:00Z" }),
      record("1.0", { added_at: "2026-02-01T00:00:00Z" }),
    ],
  });
  await page.click("#loadListBtn");
  await expectStatus(page, "Loaded 3 package records.");
  assert.deepEqual(await versions(page), ["2.0", "1.0", "3.0"]);
  await page.click("#sortVersion");
  await page.waitForFunction(() => document.getElementById("packageTableBody").rows[0].cells[0].textContent === "3.0");
  assert.deepEqual(await versions(page), ["3.0", "2.0", "1.0"]);
  assert.equal(listRequests().pop().sort, "version");
});

test("size, added time and a shortened digest show, and both copy buttons copy", async () => {
  const shown = record("1.4.0", { size: 1536, added_at: "2026-12-16T04:19:24Z", sha256: DIGEST.toUpperCase() });
  const page = await openHello(
    { packages: [shown, record("1.3.0", { size: 12, sha256: "not a digest" })] },
    {
      setup: (context) =>
        context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: env.pageServer.origin }),
    },
  );
  const cells = await page.evaluate(() =>
    [...document.getElementById("packageTableBody").rows].map((row) => ({
      size: [row.cells[4].textContent, row.cells[4].title],
      added: row.cells[5].textContent,
      digest: row.cells[6].querySelector("code")?.textContent ?? null,
      buttons: [...row.cells[6].querySelectorAll("button")].map((b) => b.getAttribute("aria-label")),
      download: row.cells[7].querySelector("a")?.getAttribute("href") ?? null,
    })),
  );
  assert.deepEqual(cells[0], {
    size: ["1.5\u00a0KiB", "1,536 bytes"],
    added: "2026-12-16 04:19",
    digest: "0123456789ab…",
    buttons: ["Copy the SHA-256 of hello_1.4.0_amd64.deb", "Copy a sha256sum -c line for hello_1.4.0_amd64.deb"],
    download:
      env.fake.url +
      "/packages/download?os=linux&package=hello&version=1.4.0&distro=debian&release=12&file=hello_1.4.0_amd64.deb",
  });
  assert.deepEqual([cells[1].size, cells[1].digest, cells[1].buttons], [["12\u00a0B", "12 bytes"], null, []]);

  const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
  await page.click('[aria-label="Copy the SHA-256 of hello_1.4.0_amd64.deb"]');
  await expectStatus(page, "Copied the SHA-256 of hello_1.4.0_amd64.deb.");
  assert.equal(await clipboard(), DIGEST);
  await page.click('[aria-label="Copy a sha256sum -c line for hello_1.4.0_amd64.deb"]');
  await expectStatus(page, "Copied a sha256sum -c line for hello_1.4.0_amd64.deb.");
  assert.equal(await clipboard(), DIGEST + "  hello_1.4.0_amd64.deb\n");
});

test("Delete asks first, removes the row and refreshes the filters; a refusal keeps it", async () => {
  const page = await openHello({ packages: [record("1.4.0"), record("1.3.0")], next: null, total: 2 });
  const dialog = () =>
    page.evaluate(() => ({
      open: document.getElementById("deleteDialog").open,
      question: document.getElementById("deleteQuestion").textContent,
    }));

  // Reached and answered by keyboard: Escape is a No, and nothing is sent.
  await page.focus('[aria-label="Delete hello_1.4.0_amd64.deb"]');
  await page.keyboard.press("Enter");
  assert.deepEqual(await dialog(), {
    open: true,
    question: "Delete hello 1.4.0 (debian 12)? This removes both files from the server.",
  });
  await page.keyboard.press("Escape");
  assert.equal((await dialog()).open, false);
  assert.equal(
    await page.evaluate(() => document.activeElement.getAttribute("aria-label")),
    "Delete hello_1.4.0_amd64.deb",
  );
  await page.click('[aria-label="Delete hello_1.4.0_amd64.deb"]');
  await page.click("#cancelDeleteBtn");
  assert.deepEqual(env.fake.requestsTo("DELETE", "/packages"), []);

  // A refusal: the server's reason, the row kept.
  env.fake.routeJson("DELETE", "/packages", { error: "no such record" }, { status: 404 });
  await page.click('[aria-label="Delete hello_1.4.0_amd64.deb"]');
  await page.click("#confirmDeleteBtn");
  await expectStatus(page, 'Delete failed (404): {"error":"no such record"}\nThe server says: no such record');
  assert.deepEqual(await versions(page), ["1.4.0", "1.3.0"]);

  const filtersBefore = env.fake.requestsTo("GET", "/packages/filters").length;
  env.fake.routeJson("DELETE", "/packages", { deleted: record("1.4.0") });
  await page.click('[aria-label="Delete hello_1.4.0_amd64.deb"]');
  await page.click("#confirmDeleteBtn");
  await expectStatus(page, "Deleted hello 1.4.0 (debian 12).");
  assert.deepEqual(await versions(page), ["1.3.0"]);
  assert.deepEqual(await countLine(page), { text: "Showing 1 of 1 package records.", more: false });
  assert.equal(
    await page.evaluate(() => document.activeElement.getAttribute("aria-label")),
    "Delete hello_1.3.0_amd64.deb",
  );
  const deletes = env.fake.requestsTo("DELETE", "/packages");
  assert.equal(
    deletes.pop().rawQuery,
    "os=linux&package=hello&version=1.4.0&distro=debian&release=12&filename=hello_1.4.0_amd64.deb",
  );
  await env.fake.waitFor("GET", "/packages/filters", filtersBefore + 1);
});

test("in a narrow table a size keeps its unit on its number's line, a date and a time stay whole", async () => {
  const name = (version) => `hello-with-a-rather-long-package-name_${version}_amd64.deb`;
  const sizes = [512, 1536, 123456789, 5 * 1024 ** 4];
  const page = await openHello({
    packages: sizes.map((size, index) =>
      record(`1.${index}`, { size, filename: name(`1.${index}`), sha256: DIGEST, added_at: "2026-12-16T10:58:00Z" }),
    ),
  });
  // Each cell's text in pieces between its plain spaces, with the number
  // of lines each piece is drawn on.
  const lines = (selector) =>
    page.evaluate((selector) => {
      const cells = [...document.querySelectorAll(selector)];
      return cells.map((cell) => {
        const pieces = [];
        const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
        for (let text = walker.nextNode(); text !== null; text = walker.nextNode()) {
          let start = 0;
          for (const piece of text.data.split(" ")) {
            if (piece !== "") {
              const range = document.createRange();
              range.setStart(text, start);
              range.setEnd(text, start + piece.length);
              pieces.push([piece.replace("\u00a0", " "), range.getClientRects().length]);
            }
            start += piece.length + 1;
          }
        }
        return pieces;
      });
    }, selector);
  for (const width of [640, 800]) {
    await page.setViewportSize({ width, height: 760 });
    assert.deepEqual(
      await lines("#packageTableBody .size-cell"),
      [[["512 B", 1]], [["1.5 KiB", 1]], [["117.7 MiB", 1]], [["5.0 TiB", 1]]],
      `${width} px`,
    );
    const added = await lines("#packageTableBody .added-cell");
    assert.equal(added.length, sizes.length);
    for (const pieces of added) {
      assert.equal(pieces.length, 2, `${width} px: a date and a time`);
      assert.match(pieces[0][0], /^\d{4}-\d{2}-\d{2}$/);
      assert.deepEqual(
        pieces.map(([, rects]) => rects),
        [1, 1],
        `${width} px: ${pieces.map(([piece]) => piece).join(" ")} is broken inside its date or time`,
      );
    }
  }
});
