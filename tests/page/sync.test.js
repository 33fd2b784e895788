"use strict";
// The sync request: its form, its outcomes and its button.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const {
  usePageSuite,
  expectStatus,
  expectStatusMatch,
  expectHeldRequestOutcome,
  requestsSince,
} = require("./support/harness");
const { unusedPort } = require("./support/servers");

const env = usePageSuite();

function readTable(page) {
  return page.evaluate(() => [...document.getElementById("packageTableBody").rows].map((row) => row.textContent));
}

test("each sync outcome is reported and the button is disabled only while the request is out", async () => {
  const cases = [
    [
      { body: '{"scanned_packages": 12, "inserted_packages": 3, "other": true}' },
      "Sync completed. Scanned: 12, Inserted: 3",
    ],
    [{ body: "{}" }, "Sync completed. Scanned: 0, Inserted: 0"],
    [{ body: '{"scanned_packages": null, "inserted_packages": false}' }, "Sync completed. Scanned: 0, Inserted: 0"],
    [{ body: "[5]" }, "Sync completed. Scanned: 0, Inserted: 0"],
    [{ body: "" }, "Sync completed:\n"],
    [{ body: "rescanned <b>all</b> folders" }, "Sync completed:\nrescanned <b>all</b> folders"],
    [
      { status: 500, body: "<script>window.__hit = 1</script>" },
      "Sync failed (500): <script>window.__hit = 1</script>",
    ],
    [{ status: 404, body: "" }, "Sync failed (404): "],
    [{ body: "null" }, /^Sync error: TypeError: \S/],
    [{ destroy: true }, /^Sync error: TypeError: \S/],
    [{ body: '{"scanned_packages": 1, "inserted_packages": 1}', cors: false }, /^Sync error: TypeError: \S/],
  ];
  const page = await env.openPage();
  await page.click("#tabList");
  for (const [script, expected] of cases) {
    await expectHeldRequestOutcome(
      env,
      page,
      {
        method: "POST",
        path: "/packages/sync",
        button: "#syncPackagesBtn",
        progress: "Syncing packages from repository folders...",
      },
      script,
      expected,
    );
  }
  assert.deepEqual(await page.evaluate(() => [document.getElementById("status").children.length, window.__hit]), [
    0,
    undefined,
  ]);
  // The cross-origin refusal still reached the server.
  assert.equal(env.fake.requests.at(-1).path, "/packages/sync");
});

test("the sync is a bare POST; the lists follow the server and keep their choices, the table stays", async () => {
  env.fake.routeJson("GET", "/packages/filters", { os_options: ["windows"], package_options: ["p"] });
  env.fake.routeJson("GET", "/packages", { packages: [{ version: "1", filename: "p.zip" }] });
  env.fake.route("POST", "/packages/sync", { body: '{"scanned_packages": 4, "inserted_packages": 4}' });
  const page = await env.openPage();
  await page.click("#tabList");
  await page.selectOption("#listPackage", "p");
  await expectStatus(page, "Loaded 1 package records.");
  const before = await readTable(page);

  env.fake.routeJson("GET", "/packages/filters", { os_options: ["windows"], package_options: ["new", "p"] });
  const mark = page.requestLog.length;
  await page.click("#syncPackagesBtn");
  await expectStatus(page, "Sync completed. Scanned: 4, Inserted: 4");
  await page.waitForFunction(() => document.getElementById("listPackage").options.length === 3);
  assert.deepEqual(await requestsSince(page, mark, env.fake.url), [
    `${env.fake.url}/packages/sync`,
    `${env.fake.url}/packages/filters?`,
  ]);
  assert.deepEqual(await readTable(page), before);
  assert.equal(await page.inputValue("#listPackage"), "p");

  const [sync] = env.fake.requestsTo("POST", "/packages/sync");
  assert.equal(sync.rawQuery, null);
  assert.equal(sync.body.length, 0);
  assert.equal(sync.headers["content-length"], "0");
  assert.equal(sync.headers["content-type"], undefined);
  assert.equal(sync.headers.origin, env.pageServer.origin);
});

test("a sync without an endpoint or a server is reported and the button stays usable", async () => {
  const page = await env.openPage();
  await page.fill("#serverUrl", " / ");
  await page.click("#tabList");
  const mark = page.requestLog.length;
  await page.click("#syncPackagesBtn");
  await expectStatus(page, "Please configure server URL first.");
  assert.deepEqual(await requestsSince(page, mark, env.fake.url), []);

  await page.click("#tabUpload");
  await page.fill("#serverUrl", `http://127.0.0.1:${await unusedPort()}`);
  await page.click("#tabList");
  await page.click("#syncPackagesBtn");
  await expectStatusMatch(page, /^Sync error: TypeError: \S/);
  assert.equal(await page.isEnabled("#syncPackagesBtn"), true);
});

test("a sync lists what it skipped under its counts: how many, then each path with its reason, the first ten", async () => {
  const skipped = (count) =>
    Array.from({ length: count }, (_, i) => ({
      path: `linux/debian/12/p/1/p${i}.deb`,
      reason: `no p${i}.deb.checksum beside it`,
    }));
  const line = (i) => `linux/debian/12/p/1/p${i}.deb: no p${i}.deb.checksum beside it`;
  const cases = [
    [[], "Sync completed. Scanned: 5, Inserted: 0"],
    [skipped(2), ["Sync completed. Scanned: 5, Inserted: 0", "Skipped 2 entries:", line(0), line(1)].join("\n")],
    [
      skipped(13),
      [
        "Sync completed. Scanned: 5, Inserted: 0",
        "Skipped 13 entries:",
        ...Array.from({ length: 10 }, (_, i) => line(i)),
        "and 3 more",
      ].join("\n"),
    ],
    // A path from the server stays plain text.
    [
      [{ path: "<b>x</b>", reason: "name has <i>markup</i>" }],
      "Sync completed. Scanned: 5, Inserted: 0\nSkipped 1 entry:\n<b>x</b>: name has <i>markup</i>",
    ],
  ];
  const page = await env.openPage();
  await page.click("#tabList");
  for (const [entries, expected] of cases) {
    env.fake.routeJson("POST", "/packages/sync", { scanned_packages: 5, inserted_packages: 0, skipped: entries });
    await page.click("#syncPackagesBtn");
    await expectStatus(page, expected);
    await page.waitForFunction(() => !document.getElementById("syncPackagesBtn").disabled);
  }
  assert.equal(await page.evaluate(() => document.getElementById("status").children.length), 0);
});
