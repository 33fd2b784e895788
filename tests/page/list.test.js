"use strict";
// The list screen: the filter refresh at start and after each change, the
// cascade of choice lists, the list load and the table.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const {
  usePageSuite,
  expectStatus,
  expectStatusMatch,
  expectHeldRequestOutcome,
  requestsSince,
  writeStatus,
} = require("./support/harness");
const { unusedPort } = require("./support/servers");

const env = usePageSuite();

const LIST_IDS = ["listOs", "listDistro", "listRelease", "listPackage"];

// Each list as { options: [[value, text]...], value, disabled }.
function readLists(page) {
  return page.evaluate(
    (ids) =>
      Object.fromEntries(
        ids.map((id) => {
          const select = document.getElementById(id);
          return [
            id,
            {
              options: [...select.options].map((o) => [o.value, o.text]),
              value: select.value,
              index: select.selectedIndex,
              disabled: select.disabled,
            },
          ];
        }),
      ),
    LIST_IDS,
  );
}

function placeholdersOnly(lists) {
  return LIST_IDS.map(
    (id) => lists[id].options.length === 1 && lists[id].options[0][0] === "" && lists[id].value === "",
  );
}

// The seed's four cells of each row (the empty state as one cell and its span).
function readTable(page) {
  return page.evaluate(() =>
    [...document.getElementById("packageTableBody").rows].map((row) =>
      [...row.cells]
        .slice(0, 4)
        .map((cell) => (cell.colSpan > 1 ? `${cell.textContent}|span${cell.colSpan}` : cell.textContent)),
    ),
  );
}

// Clears the status line so that a message repeated by the next action can be
// waited for.
function clearStatus(page) {
  return writeStatus(page, "");
}

function filterQueries() {
  return env.fake.requestsTo("GET", "/packages/filters").map((r) => r.rawQuery);
}

function listQueries() {
  return env.fake.requestsTo("GET", "/packages").map((r) => r.rawQuery);
}

const INITIAL_FAILURES = [
  ["dropped connection", { destroy: true }, /^Initial filter load error: TypeError: \S/],
  [
    "failure status with JSON",
    { status: 500, body: '{ "detail" : [1, "x"] }' },
    'Initial filter load error: Error: {"detail":[1,"x"]}',
  ],
  [
    "failure status with an error page",
    { status: 503, body: "<html>down</html>" },
    /^Initial filter load error: SyntaxError: \S/,
  ],
  ["empty success body", { status: 200, body: "" }, /^Initial filter load error: SyntaxError: \S/],
  ["JSON null", { status: 200, body: "null" }, /^Initial filter load error: TypeError: \S/],
  [
    "no CORS header",
    { status: 200, body: '{"os_options":["linux"]}', cors: false },
    /^Initial filter load error: TypeError: \S/,
  ],
];

test("a failed refresh at start replaces Ready and leaves the lists with their placeholders", async () => {
  for (const [what, script, expected] of INITIAL_FAILURES) {
    env.fake.route("GET", "/packages/filters", { ...script, hold: true });
    const page = await env.openPage({ ready: () => document.getElementById("status").textContent === "Ready" });
    await env.fake.waitFor("GET", "/packages/filters");
    env.fake.route("GET", "/packages/filters", script);
    env.fake.releaseHeld();
    if (typeof expected === "string") {
      await expectStatus(page, expected);
    } else {
      await expectStatusMatch(page, expected);
    }
    assert.deepEqual(placeholdersOnly(await readLists(page)), [true, true, true, true], what);
    await page.close();
    env.fake.reset();
  }

  const down = `http://127.0.0.1:${await unusedPort()}`;
  const page = await env.openPage({
    saved: down,
    ready: () => document.getElementById("status").textContent.startsWith("Initial filter load error: "),
  });
  await expectStatusMatch(page, /^Initial filter load error: TypeError: \S/);
  await page.click("#tabList");
  await page.click("#loadListBtn");
  await expectStatus(page, "Select a package to load package list.");
});

test("the refresh at start asks with an empty query, fills every list as plain text and loads nothing", async () => {
  const body = Buffer.concat([
    Buffer.from([0xef, 0xbb, 0xbf]),
    Buffer.from(
      JSON.stringify({
        os_options: ["linux", "windows", "linux"],
        distro_options: ["debian"],
        release_options: ["12"],
        package_options: ["<b>bold</b>", "d\u00e9j\u00e0", "a&b"],
      }),
      "utf8",
    ),
  ]);
  env.fake.route("GET", "/packages/filters", { body, headers: { "Content-Type": "text/plain; charset=iso-8859-1" } });
  const page = await env.openPage();
  await expectStatus(page, "Ready");
  const lists = await readLists(page);
  assert.deepEqual(lists.listOs.options, [
    ["", "Select OS"],
    ["linux", "linux"],
    ["windows", "windows"],
    ["linux", "linux"],
  ]);
  // Not linux: distro and release options are not taken.
  assert.deepEqual([lists.listDistro.options, lists.listDistro.disabled], [[["", "Select distro"]], true]);
  assert.deepEqual([lists.listRelease.options, lists.listRelease.disabled], [[["", "Select release"]], true]);
  assert.deepEqual(lists.listPackage.options, [
    ["", "Select package"],
    ["<b>bold</b>", "<b>bold</b>"],
    ["d\u00e9j\u00e0", "d\u00e9j\u00e0"],
    ["a&b", "a&b"],
  ]);
  assert.equal(await page.evaluate(() => document.querySelectorAll("option b").length), 0);
  assert.deepEqual(
    LIST_IDS.map((id) => lists[id].value),
    ["", "", "", ""],
  );
  assert.deepEqual(filterQueries(), [""]);
  assert.equal(env.fake.requests[0].rawUrl, "/packages/filters?");
  const mark = page.requestLog.length;
  assert.deepEqual(await requestsSince(page, mark, env.fake.url), []);
  assert.deepEqual(listQueries(), []);
});

test("the cascade refreshes with the current choices, keeps what is still offered and then loads", async () => {
  const linuxOptions = {
    os_options: ["linux", "windows", "Linux"],
    distro_options: ["Debian", " debian", "debian", "debian"],
    release_options: ["11", "12"],
    package_options: ["hovar-core", "other"],
  };
  env.fake.routeJson("GET", "/packages/filters", linuxOptions);
  env.fake.routeJson("GET", "/packages", {
    packages: [{ version: "1.0.8", filename: "h.deb", checksum_filename: "h.deb.checksum", stored_path: "/r/h.deb" }],
  });
  const page = await env.openPage();
  await page.click("#tabList");

  // OS "linux": distro and release are enabled before the refresh goes out.
  env.fake.route("GET", "/packages/filters", { ...jsonBody(linuxOptions), hold: true });
  await page.selectOption("#listOs", "linux");
  await env.fake.waitFor("GET", "/packages/filters", 2);
  assert.deepEqual(await page.evaluate(() => [listDistro.disabled, listRelease.disabled]), [false, false]);
  env.fake.routeJson("GET", "/packages/filters", linuxOptions);
  env.fake.releaseHeld();
  await expectStatus(page, "Select a package to load package list.");

  await clearStatus(page);
  await page.selectOption("#listDistro", { index: 3 });
  await expectStatus(page, "Select a package to load package list.");
  let lists = await readLists(page);
  assert.deepEqual(
    [lists.listDistro.value, lists.listDistro.index],
    ["debian", 3],
    "the first of equal options stays chosen",
  );

  await clearStatus(page);
  await page.selectOption("#listRelease", "12");
  await expectStatus(page, "Select a package to load package list.");
  await page.selectOption("#listPackage", "hovar-core");
  await expectStatus(page, "Loaded 1 package records.");
  assert.deepEqual(await readTable(page), [["1.0.8", "h.deb", "h.deb.checksum", "/r/h.deb"]]);

  // Back to the placeholder: disabled at once, the old distro and release
  // still sent; the server no longer offers the package.
  env.fake.routeJson("GET", "/packages/filters", {
    os_options: ["linux", "windows"],
    distro_options: ["debian"],
    package_options: ["other"],
  });
  await page.selectOption("#listOs", "");
  await expectStatus(page, "Select a package to load package list.");
  lists = await readLists(page);
  assert.deepEqual(
    LIST_IDS.map((id) => [lists[id].value, lists[id].disabled, lists[id].options.length]),
    [
      ["", false, 3],
      ["", true, 1],
      ["", true, 1],
      ["", false, 2],
    ],
  );
  assert.deepEqual(await readTable(page), [], "no package chosen empties the table");

  // windows with a package still offered: the load follows at once.
  env.fake.routeJson("GET", "/packages/filters", {
    os_options: ["linux", "windows"],
    distro_options: ["debian"],
    release_options: ["12"],
    package_options: ["other"],
  });
  await page.selectOption("#listPackage", "other");
  await expectStatus(page, "Loaded 1 package records.");
  await page.selectOption("#listOs", "windows");
  await env.fake.waitFor("GET", "/packages", 3);
  await expectStatus(page, "Loaded 1 package records.");
  lists = await readLists(page);
  assert.deepEqual(
    [lists.listDistro.options.length, lists.listRelease.options.length, lists.listPackage.value],
    [1, 1, "other"],
  );

  assert.deepEqual(filterQueries(), [
    "",
    "os=linux",
    "os=linux&distro=debian",
    "os=linux&distro=debian&release=12",
    "distro=debian&release=12",
    "os=windows",
  ]);
  assert.deepEqual(listQueries(), [
    "os=linux&package=hovar-core&distro=debian&release=12&limit=200&sort=version",
    "os=&package=other&limit=200&sort=version",
    "os=windows&package=other&limit=200&sort=version",
  ]);
});

function jsonBody(value) {
  return { body: JSON.stringify(value), headers: { "Content-Type": "application/json" } };
}

test("only lower-case linux asks for distro and release", async () => {
  env.fake.routeJson("GET", "/packages/filters", {
    os_options: ["Linux", "linux"],
    distro_options: ["debian"],
    release_options: ["12"],
    package_options: ["p"],
  });
  env.fake.routeJson("GET", "/packages", { packages: [] });
  const page = await env.openPage();
  await page.click("#tabList");

  await page.selectOption("#listOs", "Linux");
  await expectStatus(page, "Select a package to load package list.");
  assert.deepEqual(await page.evaluate(() => [listDistro.disabled, listRelease.disabled, listDistro.options.length]), [
    true,
    true,
    1,
  ]);
  await page.selectOption("#listPackage", "p");
  await expectStatus(page, "Loaded 0 package records.");

  // The package stays chosen, so each refresh is followed by a load that
  // stops for the missing distro or release.
  await page.selectOption("#listOs", "linux");
  await expectStatus(page, "distro and release are required for linux.");
  await clearStatus(page);
  await page.selectOption("#listDistro", "debian");
  await expectStatus(page, "distro and release are required for linux.");
  const mark = page.requestLog.length;
  await clearStatus(page);
  await page.click("#loadListBtn");
  await expectStatus(page, "distro and release are required for linux.");
  assert.deepEqual(await requestsSince(page, mark, env.fake.url), []);
  assert.deepEqual(listQueries(), ["os=Linux&package=p&limit=200&sort=version"]);
});

test("a failed refresh after a change is reported, keeps the lists and loads nothing", async () => {
  env.fake.routeJson("GET", "/packages/filters", { os_options: ["linux", "windows"], package_options: ["p"] });
  const page = await env.openPage();
  await page.click("#tabList");
  const before = await readLists(page);
  const cases = [
    [{ status: 400, body: '{"error": "bad os"}' }, 'Filter load error: Error: {"error":"bad os"}'],
    [{ status: 200, body: "not json" }, /^Filter load error: SyntaxError: \S/],
    [{ destroy: true }, /^Filter load error: TypeError: \S/],
  ];
  const choices = ["windows", "linux", "windows"];
  for (const [index, [script, expected]] of cases.entries()) {
    env.fake.route("GET", "/packages/filters", script);
    await clearStatus(page);
    await page.selectOption("#listOs", choices[index]);
    if (typeof expected === "string") {
      await expectStatus(page, expected);
    } else {
      await expectStatusMatch(page, expected);
    }
    const after = await readLists(page);
    assert.deepEqual(
      LIST_IDS.map((id) => after[id].options),
      LIST_IDS.map((id) => before[id].options),
    );
  }
  assert.deepEqual(listQueries(), []);

  // A JSON value that is no object counts as one without the members.
  env.fake.route("GET", "/packages/filters", { body: "[1, 2]" });
  await page.selectOption("#listOs", "linux");
  await expectStatus(page, "Select a package to load package list.");
  assert.deepEqual(placeholdersOnly(await readLists(page)), [true, true, true, true]);
});

test("the list load checks its inputs, reports every outcome and keeps the table on failure", async () => {
  env.fake.routeJson("GET", "/packages/filters", {
    os_options: ["linux", "windows"],
    distro_options: ["debian"],
    release_options: ["12"],
    package_options: ["a b&c/\u00e4", "p"],
  });
  const page = await env.openPage();
  await page.click("#tabList");
  const record = {
    version: "2.0",
    filename: "p.deb",
    checksum_filename: "p.deb.checksum",
    stored_path: "<i>/srv</i>&amp;",
  };
  const loaded = [["2.0", "p.deb", "p.deb.checksum", "<i>/srv</i>&amp;"]];

  env.fake.routeJson("GET", "/packages", { packages: [record] });
  await page.selectOption("#listPackage", "p");
  await expectStatus(page, "Loaded 1 package records.");
  assert.deepEqual(await readTable(page), loaded);

  const cases = [
    // [response, expected status, expected table]
    [{ status: 404, body: "<b>no such package</b>" }, "Load failed (404): <b>no such package</b>", loaded],
    [{ status: 200, body: "" }, /^Load error: SyntaxError: \S/, loaded],
    [{ status: 200, body: "null" }, /^Load error: TypeError: \S/, loaded],
    [{ destroy: true }, /^Load error: TypeError: \S/, loaded],
    [{ status: 200, body: JSON.stringify({ packages: [record] }), cors: false }, /^Load error: TypeError: \S/, loaded],
    [jsonBody({ packages: [] }), "Loaded 0 package records.", [["No packages found|span8"]]],
    [
      jsonBody({ packages: [record, { version: "3", filename: 0, checksum_filename: null }] }),
      "Loaded 2 package records.",
      [loaded[0], ["3", "", "", ""]],
    ],
    [jsonBody({ other: 1 }), "Loaded 0 package records.", [["No packages found|span8"]]],
    [jsonBody(["not", "an", "object"]), "Loaded 0 package records.", [["No packages found|span8"]]],
    [jsonBody({ packages: [record] }), "Loaded 1 package records.", loaded],
  ];
  for (const [script, expected, table] of cases) {
    await expectHeldRequestOutcome(
      env,
      page,
      { method: "GET", path: "/packages", button: "#loadListBtn", progress: "Loading package list..." },
      script,
      expected,
    );
    assert.deepEqual(await readTable(page), table, String(expected));
  }
  assert.equal(await page.evaluate(() => document.querySelectorAll("#packageTableBody i, #status b").length), 0);

  // Checks before any request: an empty endpoint keeps the table.
  await page.click("#tabUpload");
  await page.fill("#serverUrl", "  ");
  await page.click("#tabList");
  const mark = page.requestLog.length;
  await page.click("#loadListBtn");
  await expectStatus(page, "Please configure server URL first.");
  await page.selectOption("#listOs", "windows");
  await expectStatus(page, "Please configure server URL first.");
  assert.deepEqual(await requestsSince(page, mark, env.fake.url), []);
  assert.deepEqual(await readTable(page), loaded);

  // The query: os always first (also empty), the values form-encoded.
  await page.click("#tabUpload");
  await page.fill("#serverUrl", env.fake.url);
  await page.click("#tabList");
  env.fake.routeJson("GET", "/packages", { packages: [] });
  await page.evaluate(() => {
    listOs.value = "";
  });
  await page.selectOption("#listPackage", "a b&c/\u00e4");
  await expectStatus(page, "Loaded 0 package records.");
  assert.equal(listQueries().pop(), "os=&package=a+b%26c%2F%C3%A4&limit=200&sort=version");
});

test("rows kept after a failed load are marked as the previous answer until a load succeeds", async () => {
  env.fake.routeJson("GET", "/packages/filters", { os_options: ["windows"], package_options: ["p"] });
  const page = await env.openPage();
  await page.click("#tabList");
  const marker = () =>
    page.evaluate(() => {
      const caption = document.querySelector(".table-wrap caption");
      const shown = caption !== null && caption.getClientRects().length > 0;
      return {
        caption: shown ? caption.textContent : null,
        stale: document.querySelector(".table-wrap table").classList.contains("stale"),
      };
    });
  const current = { caption: null, stale: false };
  const previous = {
    caption: "Previous answer: the last load failed, these rows may be out of date.",
    stale: true,
  };

  env.fake.routeJson("GET", "/packages", { packages: [{ version: "1", filename: "p.msi" }] });
  await page.selectOption("#listOs", "windows");
  await page.selectOption("#listPackage", "p");
  await expectStatus(page, "Loaded 1 package records.");
  assert.deepEqual(await marker(), current);

  for (const [script, expected] of [
    [{ status: 500, body: "disk on fire" }, /^Load failed \(500\): disk on fire/],
    [{ destroy: true }, /^Load error: TypeError: \S/],
  ]) {
    env.fake.route("GET", "/packages", script);
    await page.click("#loadListBtn");
    await expectStatusMatch(page, expected);
    assert.deepEqual(await readTable(page), [["1", "p.msi", "", ""]]);
    assert.deepEqual(await marker(), previous, String(expected));
  }

  env.fake.routeJson("GET", "/packages", { packages: [] });
  await page.click("#loadListBtn");
  await expectStatus(page, "Loaded 0 package records.");
  assert.deepEqual(await marker(), current);
});
