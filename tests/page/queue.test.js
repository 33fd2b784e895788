"use strict";
// The upload queue: two or more package files chosen at once, each row sent
// with its own values, one failure stopping only its row.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { usePageSuite, expectStatus } = require("./support/harness");
const { parseMultipart } = require("./support/multipart");

const env = usePageSuite();

async function pickSeveral(page, names) {
  await page.setInputFiles(
    "#packageFileInput",
    names.map((name) => ({ name, mimeType: "application/octet-stream", buffer: Buffer.from("bytes of " + name) })),
  );
}

// What a user reads in the table: each row's file name and state.
function rowStates(page) {
  return page.$$eval("#queueTable tbody tr", (rows) =>
    rows.map((row) => [row.querySelector("th").textContent, row.querySelector(".queue-state").textContent]),
  );
}

function textParts(request) {
  const parts = parseMultipart(request.body, request.headers["content-type"]);
  return Object.fromEntries(
    parts.filter((part) => part.filename === undefined).map((part) => [part.name, part.data.toString("utf8")]),
  );
}

test("several files open the queue; a failure or a missing value stops only its row, and Retry sends it", async () => {
  const page = await env.openPage();
  await pickSeveral(page, ["a_1.0_all.deb", "b-2.0.tar.gz", "c.zip"]);
  await page.waitForSelector("#queueTable");
  assert.deepEqual(await page.$$eval("#queueTable thead th", (ths) => ths.map((th) => th.textContent)), [
    "File",
    "Size",
    "OS",
    "Package",
    "Version",
    "Distro",
    "Release",
    "State",
    "Actions",
  ]);
  await expectStatus(page, "Queue: 3 files.");

  await page.getByLabel("OS for all rows").selectOption("linux");
  await page.getByLabel("Distro for all rows").fill("debian");
  await page.getByLabel("Release for all rows").fill("12");
  await page.click("#queueSetAll");
  for (const [name, packageName, version] of [
    ["a_1.0_all.deb", "a", "1.0"],
    ["b-2.0.tar.gz", "b", "2.0"],
  ]) {
    await page.getByLabel("Package of " + name).fill(packageName);
    await page.getByLabel("Version of " + name).fill(version);
  }
  env.fake.route(
    "POST",
    "/packages/upload",
    { status: 201, body: "ok" },
    { status: 409, body: '{"error":"b 2.0 already exists"}' },
    { status: 201, body: "ok" },
  );
  await page.click("#uploadBtn");
  await expectStatus(page, "Queue finished: 1 stored, 0 already stored, 2 failed.");
  assert.deepEqual(await rowStates(page), [
    ["a_1.0_all.deb", "stored"],
    ["b-2.0.tar.gz", "failed: (409) b 2.0 already exists"],
    ["c.zip", "needs values: missing Package, Version"],
  ]);
  const sent = env.fake.requestsTo("POST", "/packages/upload");
  assert.equal(sent.length, 2);
  assert.deepEqual(textParts(sent[0]), {
    os: "linux",
    distro: "debian",
    release: "12",
    package: "a",
    version: "1.0",
    filename: "a_1.0_all.deb",
    checksum_filename: "a_1.0_all.deb.checksum",
  });

  await page.getByLabel("Package of c.zip").fill("c");
  await page.getByLabel("Version of c.zip").fill("3");
  await page.getByLabel("Retry c.zip").click();
  await expectStatus(page, "Queue finished: 2 stored, 0 already stored, 1 failed.");
  await page.click("#queueRetryFailed");
  await expectStatus(page, "Queue finished: 3 stored, 0 already stored, 0 failed.");
  assert.equal(env.fake.requestsTo("POST", "/packages/upload").length, 4);
  await page.click("#queueClearFinished");
  assert.deepEqual(await rowStates(page), []);
});

test("a long queue builds its rows a page at a time; the rows not yet shown run all the same", async () => {
  const names = Array.from({ length: 230 }, (_, i) => `p${i}-1.0-win64.zip`);
  // The window's shell reads each row's values; every other request falls
  // back to the page's own path.
  const page = await env.openPage({
    setup: (context) =>
      context.addInitScript((count) => {
        const files = Array.from({ length: count }, (_, i) => ({
          name: `p${i}-1.0-win64.zip`,
          size: `bytes of p${i}-1.0-win64.zip`.length,
          lastModified: 0,
          os: "windows",
          package: `p${i}`,
          version: "1.0",
          distro: "",
          release: "",
          source: "file-name",
          note: "",
        }));
        window.webkit = {
          messageHandlers: {
            stowbenchUpload: {
              postMessage(text) {
                const action = JSON.parse(text).action;
                const reply =
                  action === "describe" ? { outcome: "described", files, skipped: [] } : { outcome: "not-chosen" };
                return Promise.resolve(JSON.stringify(reply));
              },
            },
          },
        };
      }, names.length),
  });
  const shownRows = () => page.$$eval("#queueTable tbody tr", (rows) => rows.length);
  await pickSeveral(page, names);
  await expectStatus(page, "Queue: 230 files.");
  assert.equal(await shownRows(), 200);
  assert.equal(await page.getAttribute("#queueTable", "aria-rowcount"), "231");
  assert.equal(await page.textContent("#queueShowMore"), "Show more files (30 not shown)");

  env.fake.route("GET", "/packages", { status: 200, body: '{"packages":[]}' });
  env.fake.route("POST", "/packages/upload", { status: 201, body: "ok" });
  await page.click("#uploadBtn");
  // A row a time from the page: longer than a status usually takes.
  await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("Queue finished"), null, {
    timeout: 120000,
  });
  await expectStatus(page, "Queue finished: 230 stored, 0 already stored, 0 failed.");
  assert.equal(env.fake.requestsTo("POST", "/packages/upload").length, 230);
  // Pressed where it stands (a click that scrolls to it lets the scroll show the rows first).
  await page.$eval("#queueShowMore", (more) => more.click());
  assert.equal(await shownRows(), 230);
  assert.deepEqual((await rowStates(page)).at(-1), ["p229-1.0-win64.zip", "stored"], "drawn as it stands");
  assert.equal(await page.getAttribute("#queueTable tbody tr:last-child", "aria-rowindex"), "231");
  assert.equal(await page.isHidden("#queueShowMore"), true);

  // Scrolling near the end shows the next page without a press.
  await page.evaluate(() => window.scrollTo(0, 0));
  await pickSeveral(page, names);
  await expectStatus(page, "Queue: 230 files.");
  assert.equal(await shownRows(), 200);
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  await page.waitForFunction(() => document.querySelectorAll("#queueTable tbody tr").length === 230);
});

test("Cancel all ends the running row and sends none of the rest", async () => {
  const page = await env.openPage();
  await pickSeveral(page, ["a.zip", "b.zip", "c.zip"]);
  await page.waitForSelector("#queueTable");
  await page.getByLabel("OS for all rows").selectOption("windows");
  await page.click("#queueSetAll");
  for (const name of ["a.zip", "b.zip", "c.zip"]) {
    await page.getByLabel("Package of " + name).fill("p");
    await page.getByLabel("Version of " + name).fill(name[0]);
  }
  env.fake.route("POST", "/packages/upload", { status: 201, body: "ok", hold: true });
  await page.click("#uploadBtn");
  await env.fake.waitFor("POST", "/packages/upload");
  await page.click("#queueCancelAll");
  await expectStatus(page, "Queue finished: 0 stored, 0 already stored, 0 failed.");
  assert.deepEqual(await rowStates(page), [
    ["a.zip", "cancelled"],
    ["b.zip", "cancelled"],
    ["c.zip", "cancelled"],
  ]);
  assert.equal(env.fake.requestsTo("POST", "/packages/upload").length, 1);
});

test("in the window the rows take the values the shell read from each package", async () => {
  const page = await env.openPage({
    setup: (context) =>
      context.addInitScript(() => {
        const described = {
          outcome: "described",
          files: [
            {
              name: "hello_1.0_amd64.deb",
              size: 28,
              lastModified: 0,
              os: "linux",
              package: "hello",
              version: "1.0-2",
              distro: "",
              release: "",
              source: "package",
              note: "",
            },
            {
              name: "tool-3.1-win64.zip",
              size: 27,
              lastModified: 0,
              os: "windows",
              package: "tool",
              version: "3.1",
              distro: "",
              release: "",
              source: "file-name",
              note: "",
            },
          ],
          skipped: [{ path: "/home/u/release/latest", reason: "symbolic link, not followed" }],
        };
        window.webkit = {
          messageHandlers: {
            stowbenchUpload: {
              postMessage(text) {
                const message = JSON.parse(text);
                return Promise.resolve(
                  JSON.stringify(message.action === "describe" ? described : { outcome: "not-chosen" }),
                );
              },
            },
          },
        };
      }),
  });
  await pickSeveral(page, ["hello_1.0_amd64.deb", "tool-3.1-win64.zip"]);
  await page.waitForSelector("#queueTable");
  await expectStatus(page, "Queue: 2 files.\nSkipped /home/u/release/latest: symbolic link, not followed");
  assert.equal(await page.getByLabel("Package of hello_1.0_amd64.deb").inputValue(), "hello");
  assert.equal(await page.getByLabel("Version of hello_1.0_amd64.deb").inputValue(), "1.0-2");
  assert.equal(await page.getByLabel("OS of tool-3.1-win64.zip").inputValue(), "windows");
  assert.equal(await page.getByLabel("Distro of tool-3.1-win64.zip").isDisabled(), true);
});

test("one package file, alone or with its checksum file, keeps the single-file flow", async () => {
  const page = await env.openPage();
  await pickSeveral(page, ["a.zip", "b.zip"]);
  await page.waitForSelector("#queueTable");
  for (const names of [["one.deb"], ["one.deb", "one.deb.checksum"]]) {
    await pickSeveral(page, names);
    await page.waitForFunction(() => document.getElementById("packageFileName").textContent === "one.deb");
    assert.equal(await page.$("#queueCard"), null, names.join());
  }
});

test("from the keyboard: Tab walks the set-for-all controls, every cell of every row and the queue's actions", async () => {
  const page = await env.openPage();
  await pickSeveral(page, ["a.zip", "b.zip"]);
  await page.waitForSelector("#queueTable");
  await page.focus("#queueOsAll");
  const reached = [];
  for (let i = 0; i < 15; i += 1) {
    reached.push(
      await page.evaluate(() => {
        const el = document.activeElement;
        return el.getAttribute("aria-label") ?? el.textContent;
      }),
    );
    await page.keyboard.press("Tab");
  }
  assert.deepEqual(reached, [
    "OS for all rows",
    "Distro for all rows",
    "Release for all rows",
    "Set for all",
    "OS of a.zip",
    "Package of a.zip",
    "Version of a.zip",
    // Distro and release wait, disabled, until the row's OS is linux.
    "Cancel a.zip",
    "OS of b.zip",
    "Package of b.zip",
    "Version of b.zip",
    "Cancel b.zip",
    "Cancel all",
    "Retry failed",
    "Clear finished",
  ]);
  // The OS chosen from the keyboard opens the row's distro and release.
  await page.focus('[aria-label="OS of a.zip"]');
  await page.keyboard.press("ArrowDown");
  await page.waitForFunction(() => !document.querySelector('[aria-label="Distro of a.zip"]').disabled);
});

test("at the window's first width the queue fits its card: every row's button in view, sizes whole, the set-for-all controls named on screen", async () => {
  const page = await env.openPage();
  await page.setViewportSize({ width: 980, height: 760 });
  await pickSeveral(page, ["stowbench-server-graphical-toolkit_1.2.1_amd64.deb", "b-2.0.tar.gz", "c.zip"]);
  await page.waitForSelector("#queueTable");
  const fit = await page.evaluate(() => {
    const card = document.getElementById("queueCard").getBoundingClientRect();
    const cells = [...document.querySelectorAll("#queueTable tbody tr")].map((tr) => ({
      actions: tr.querySelector(".queue-row-actions button").getBoundingClientRect().right,
      // One line: a size whose unit went beneath its number has two boxes.
      sizeLines: (() => {
        const range = document.createRange();
        range.selectNodeContents(tr.children[1]);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      })(),
    }));
    return { cardRight: card.right, pageScrolls: document.documentElement.scrollWidth > innerWidth, cells };
  });
  assert.equal(fit.pageScrolls, false, "the page scrolls sideways");
  for (const [i, cell] of fit.cells.entries()) {
    assert.ok(
      cell.actions <= fit.cardRight,
      `row ${i + 1}: its button ends at ${cell.actions}, the card at ${fit.cardRight}`,
    );
    assert.equal(cell.sizeLines, 1, `row ${i + 1}: its size is broken over lines`);
  }
  assert.deepEqual(
    await page.$$eval(".queue-for-all label", (labels) => labels.map((label) => label.firstChild.textContent)),
    ["OS", "Distro", "Release"],
  );
  // Narrower, the table scrolls inside the card; the page itself does not.
  await page.setViewportSize({ width: 640, height: 760 });
  assert.deepEqual(
    await page.evaluate(() => {
      const wrap = document.querySelector("#queueCard .queue-table-wrap");
      return [document.documentElement.scrollWidth > innerWidth, wrap.scrollWidth > wrap.clientWidth];
    }),
    [false, true],
  );
});

test("two package files dropped open the queue; the checksum files among them are left out", async () => {
  const page = await env.openPage();
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    for (const name of ["first.deb", "first.deb.checksum", "second.deb"]) transfer.items.add(new File(["x"], name));
    document
      .getElementById("dropZone")
      .dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await expectStatus(page, "Queue: 2 files.");
  assert.deepEqual(await rowStates(page), [
    ["first.deb", "waiting"],
    ["second.deb", "waiting"],
  ]);
  assert.equal(await page.locator("#packageFileName").textContent(), "None");
});

const sha256Of = (text) => require("node:crypto").createHash("sha256").update(text).digest("hex");

// Three windows rows of package "p", version 1, their values typed in.
async function threeRows(page, names) {
  await pickSeveral(page, names);
  await page.waitForSelector("#queueTable");
  await page.getByLabel("OS for all rows").selectOption("windows");
  await page.click("#queueSetAll");
  for (const name of names) {
    await page.getByLabel("Package of " + name).fill("p");
    await page.getByLabel("Version of " + name).fill("1");
  }
}

test("before a row is sent the server is asked: the same bytes are already stored, other bytes a conflict", async () => {
  const record = (filename, extra) => ({ version: "1", filename, checksum_filename: filename + ".checksum", ...extra });
  const cases = [
    {
      about: "records with sha256, compared by the page's own digest",
      records: [
        record("a.zip", { sha256: sha256Of("bytes of a.zip").toUpperCase(), size: 14 }),
        record("b.zip", { sha256: sha256Of("other bytes"), size: 14 }),
      ],
      states: [
        ["a.zip", "already stored"],
        ["b.zip", "conflict: a different file is stored as b.zip"],
        ["c.zip", "stored"],
      ],
    },
    {
      about: "records without sha256, compared by name and size, and said so",
      records: [
        record("a.zip", { size: 14 }),
        record("b.zip", { size: 15 }),
        record("c.zip", {}),
        // Another version of the same name is another record.
        { ...record("d.zip", { size: 14 }), version: "2" },
      ],
      names: ["a.zip", "b.zip", "c.zip", "d.zip"],
      states: [
        ["a.zip", "already stored: same name and size; the server gives no checksum to compare"],
        ["b.zip", "conflict: a different file is stored as b.zip (its size differs; the server gives no checksum)"],
        ["c.zip", "conflict: a file is stored as c.zip; the server gives neither its checksum nor its size to compare"],
        ["d.zip", "stored"],
      ],
    },
  ];
  for (const { about, records, names, states } of cases) {
    env.fake.reset();
    const page = await env.openPage();
    const chosen = names ?? ["a.zip", "b.zip", "c.zip"];
    await threeRows(page, chosen);
    // Only the file that is not there yet is sent.
    env.fake.routeJson("GET", "/packages", { packages: records });
    env.fake.route("POST", "/packages/upload", { status: 201, body: "ok" });
    await page.click("#uploadBtn");
    await expectStatus(page, `Queue finished: 1 stored, 1 already stored, ${chosen.length - 2} failed.`);
    assert.deepEqual(await rowStates(page), states, about);
    const sent = env.fake.requestsTo("POST", "/packages/upload");
    assert.deepEqual(
      sent.map((request) => textParts(request).filename),
      [states.find(([, state]) => state === "stored")[0]],
      about,
    );
    assert.equal(env.fake.requestsTo("GET", "/packages")[0].rawQuery, "os=windows&package=p", about);
    // A conflict is never skipped silently: Retry asks again.
    const asked = env.fake.requestsTo("GET", "/packages").length;
    await page.getByLabel("Retry b.zip").click();
    await env.fake.waitFor("GET", "/packages", asked + 1);
    await expectStatus(page, `Queue finished: 1 stored, 1 already stored, ${chosen.length - 2} failed.`);
  }
});

// Resolves as `promise` does, or fails the test after `ms`.
function within(promise, ms, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error("not within " + ms + " ms: " + what)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

test("one list request answers the rows of a package, and the next row's request goes out while a row is sent", async () => {
  const page = await env.openPage();
  await threeRows(page, ["a.zip", "b.zip", "c.zip", "d.zip"]);
  env.fake.routeJson("GET", "/packages", { packages: [] });
  env.fake.route("POST", "/packages/upload", { status: 201, body: "ok" });
  await page.click("#uploadBtn");
  await expectStatus(page, "Queue finished: 4 stored, 0 already stored, 0 failed.");
  assert.equal(env.fake.requestsTo("GET", "/packages").length, 1);

  // Rows of other packages: the second row's answer is in before the first
  // row's upload ends, so it does not wait for it at its turn.
  env.fake.reset();
  const next = await env.openPage();
  await threeRows(next, ["a.zip", "b.zip", "c.zip"]);
  for (const name of ["a.zip", "b.zip", "c.zip"]) await next.getByLabel("Package of " + name).fill("p-" + name[0]);
  env.fake.routeJson("GET", "/packages", { packages: [] });
  env.fake.route("POST", "/packages/upload", { status: 201, body: "ok", hold: true });
  await next.click("#uploadBtn");
  await env.fake.waitFor("POST", "/packages/upload");
  await within(env.fake.waitFor("GET", "/packages", 2), 5000, "the second row's list request");
  assert.deepEqual(
    env.fake
      .requestsTo("GET", "/packages")
      .map((request) => request.rawQuery)
      .sort(),
    ["os=windows&package=p-a", "os=windows&package=p-b"],
  );
  env.fake.route("POST", "/packages/upload", { status: 201, body: "ok" });
  env.fake.releaseHeld();
  await expectStatus(next, "Queue finished: 3 stored, 0 already stored, 0 failed.");
  assert.equal(env.fake.requestsTo("GET", "/packages").length, 3);
});

test("a row of the same name and version as one just stored asks the server again", async () => {
  const page = await env.openPage();
  // The same name from two folders: the second file is the first's bytes.
  await page.setInputFiles(
    "#packageFileInput",
    ["a.zip", "a.zip"].map((name) => ({ name, mimeType: "application/zip", buffer: Buffer.from("same bytes") })),
  );
  await page.waitForSelector("#queueTable");
  await page.getByLabel("OS for all rows").selectOption("windows");
  await page.click("#queueSetAll");
  for (const label of ["Package of a.zip", "Version of a.zip"]) {
    for (const control of await page.getByLabel(label).all())
      await control.fill(label.startsWith("Package") ? "p" : "1");
  }
  env.fake.route(
    "GET",
    "/packages",
    { body: JSON.stringify({ packages: [] }) },
    { body: JSON.stringify({ packages: [{ version: "1", filename: "a.zip", sha256: sha256Of("same bytes") }] }) },
  );
  env.fake.route("POST", "/packages/upload", { status: 201, body: "ok" });
  await page.click("#uploadBtn");
  await expectStatus(page, "Queue finished: 1 stored, 1 already stored, 0 failed.");
  assert.deepEqual(await rowStates(page), [
    ["a.zip", "stored"],
    ["a.zip", "already stored"],
  ]);
  assert.equal(env.fake.requestsTo("POST", "/packages/upload").length, 1);
});

test("in the window the shell hashes the chosen file for the comparison; a linux row asks with its distro and release", async () => {
  const page = await env.openPage({
    setup: (context) =>
      context.addInitScript(() => {
        window.hashAsked = [];
        window.webkit = {
          messageHandlers: {
            stowbenchUpload: {
              postMessage(text) {
                const message = JSON.parse(text);
                if (message.action === "hash") {
                  window.hashAsked.push(message.file.name);
                  return Promise.resolve(JSON.stringify({ outcome: "hashed", sha256: "ab".repeat(32) }));
                }
                return Promise.resolve(JSON.stringify({ outcome: "not-chosen" }));
              },
            },
          },
        };
      }),
  });
  await pickSeveral(page, ["a.deb", "b.deb"]);
  await page.waitForSelector("#queueTable");
  await page.getByLabel("OS for all rows").selectOption("linux");
  await page.getByLabel("Distro for all rows").fill("debian");
  await page.getByLabel("Release for all rows").fill("12 lts");
  await page.click("#queueSetAll");
  for (const name of ["a.deb", "b.deb"]) {
    await page.getByLabel("Package of " + name).fill("p&q");
    await page.getByLabel("Version of " + name).fill("1");
  }
  env.fake.routeJson("GET", "/packages", {
    packages: [
      { version: "1", filename: "a.deb", sha256: "ab".repeat(32) },
      { version: "1", filename: "b.deb", sha256: "cd".repeat(32) },
    ],
  });
  await page.click("#uploadBtn");
  await expectStatus(page, "Queue finished: 0 stored, 1 already stored, 1 failed.");
  assert.deepEqual(await rowStates(page), [
    ["a.deb", "already stored"],
    ["b.deb", "conflict: a different file is stored as b.deb"],
  ]);
  assert.deepEqual(await page.evaluate(() => window.hashAsked), ["a.deb", "b.deb"]);
  assert.equal(
    env.fake.requestsTo("GET", "/packages")[0].rawQuery,
    "os=linux&package=p%26q&distro=debian&release=12+lts",
  );
  assert.equal(env.fake.requestsTo("POST", "/packages/upload").length, 0);
});

function contractTerms() {
  const text = require("node:fs").readFileSync(
    require("node:path").resolve(__dirname, "..", "..", "shell", "upload_bridge.md"),
    "utf8",
  );
  return JSON.parse(/```json\n([\s\S]*?)```/.exec(text)[1]);
}

test("in the window two rows are sent at once, each with its own progress, polite announcements and Cancel", async () => {
  const terms = contractTerms();
  const page = await env.openPage({
    setup: (context) =>
      context.addInitScript(() => {
        const record = { sent: [], answer: {} };
        window.bridgeRecord = record;
        window.webkit = {
          messageHandlers: {
            stowbenchUpload: {
              postMessage(text) {
                const message = JSON.parse(text);
                record.sent.push(message);
                if (message.action === "start") {
                  return new Promise((resolve) => {
                    record.answer[message.file.name] = (reply) => resolve(JSON.stringify(reply));
                  });
                }
                if (message.action === "describe") return Promise.resolve('{"outcome":"not-chosen"}');
                return Promise.resolve('{"outcome":"accepted"}');
              },
            },
          },
        };
      }),
  });
  const sent = (action) =>
    page.evaluate((wanted) => window.bridgeRecord.sent.filter((message) => message.action === wanted), action);
  const answer = (name, reply) =>
    page.evaluate(([file, value]) => window.bridgeRecord.answer[file](value), [name, reply]);
  const progress = (detail) =>
    page.evaluate(
      (value) => window.dispatchEvent(new CustomEvent("stowbench-upload-progress", { detail: value })),
      detail,
    );
  const announced = () => page.locator("#queueAnnouncer").textContent();

  await threeRows(page, ["a.zip", "b.zip", "c.zip"]);
  // Rows are changed in place, never drawn anew: in a long queue every new
  // row makes the web view lay out the whole table again.
  await page.evaluate(() => {
    window.rowsBefore = [...document.querySelectorAll("#queueTable tbody tr")];
    window.rowsAddedOrRemoved = 0;
    new MutationObserver((changes) => {
      window.rowsAddedOrRemoved += changes.length;
    }).observe(document.querySelector("#queueTable tbody"), { childList: true });
  });
  env.fake.routeJson("GET", "/packages", { packages: [] });
  await page.click("#uploadBtn");
  await page.waitForFunction(() => window.bridgeRecord.sent.filter((m) => m.action === "start").length === 2);
  const starts = await sent("start");
  assert.deepEqual(
    starts.map((start) => start.file.name),
    ["a.zip", "b.zip"],
  );
  for (const start of starts) {
    // A row names its upload; only a file the shell did not see chosen names a body.
    assert.ok(terms.optionalMembers.start.includes("upload"));
    assert.deepEqual(Object.keys(start).sort(), [...terms.messages.start, "upload"].sort());
  }
  const [idA, idB] = starts.map((start) => start.upload);
  assert.notEqual(idA, idB);
  assert.deepEqual(await rowStates(page), [
    ["a.zip", "sending"],
    ["b.zip", "sending"],
    ["c.zip", "waiting"],
  ]);
  // The shell is told how many rows wait for its close question.
  assert.deepEqual((await sent("queue")).at(-1), { action: "queue", waiting: 1 });

  // Each row follows only its own upload's events.
  await progress({ phase: "send", done: 100, total: 1024, bytesPerSecond: 2048, upload: idA });
  await progress({ phase: "send", done: 600, total: 1024, bytesPerSecond: 2048, upload: idA });
  assert.deepEqual(await rowStates(page), [
    ["a.zip", "sending 58%, 2.0 KiB/s"],
    ["b.zip", "sending"],
    ["c.zip", "waiting"],
  ]);
  assert.equal(await page.getByLabel("Progress of a.zip").evaluate((bar) => bar.value), 58);
  assert.equal(await announced(), "a.zip: 50% sent");
  // Not every percent: within a quarter nothing new is said.
  await page.evaluate(() => {
    document.getElementById("queueAnnouncer").textContent = "";
  });
  await progress({ phase: "send", done: 700, total: 1024, bytesPerSecond: 2048, upload: idA });
  assert.equal(await announced(), "");

  // Cancel ends its own row only; the waiting row takes its place.
  await page.getByLabel("Cancel a.zip").click();
  await page.waitForFunction(() => window.bridgeRecord.sent.some((m) => m.action === "cancel"));
  assert.deepEqual(await sent("cancel"), [{ action: "cancel", upload: idA }]);
  await answer("a.zip", { outcome: "cancelled" });
  await page.waitForFunction(() => window.bridgeRecord.sent.filter((m) => m.action === "start").length === 3);
  assert.equal(await announced(), "c.zip: sending");
  await answer("b.zip", { outcome: "response", status: 201, body: "ok" });
  await answer("c.zip", { outcome: "response", status: 201, body: "ok" });
  await expectStatus(page, "Queue finished: 2 stored, 0 already stored, 0 failed.");
  assert.deepEqual(await rowStates(page), [
    ["a.zip", "cancelled"],
    ["b.zip", "stored"],
    ["c.zip", "stored"],
  ]);
  assert.deepEqual(await sent("queue-finished"), [
    { action: "queue-finished", stored: 2, alreadyStored: 0, failed: 0 },
  ]);
  assert.deepEqual(
    await page.evaluate(() => ({
      added: window.rowsAddedOrRemoved,
      same: [...document.querySelectorAll("#queueTable tbody tr")].every((tr, i) => tr === window.rowsBefore[i]),
    })),
    { added: 0, same: true },
  );
  for (const action of ["queue", "queue-finished"]) {
    assert.deepEqual(Object.keys((await sent(action))[0]).sort(), [...terms.messages[action]].sort(), action);
  }
});

for (const scheme of ["light", "dark"]) {
  test(`axe-core finds no violation in a queue of every state in the ${scheme} theme`, async () => {
    const { axeViolations } = require("./support/axe");
    const page = await env.openPage({
      setup: (context) =>
        context.addInitScript(() => {
          window.webkit = {
            messageHandlers: {
              stowbenchUpload: {
                postMessage(text) {
                  const message = JSON.parse(text);
                  if (message.action === "hash") {
                    return Promise.resolve(JSON.stringify({ outcome: "hashed", sha256: "ab".repeat(32) }));
                  }
                  // Uploads stay on their way.
                  if (message.action === "start") return new Promise(() => {});
                  return Promise.resolve('{"outcome":"accepted"}');
                },
              },
            },
          };
        }),
    });
    await page.emulateMedia({ colorScheme: scheme });
    await threeRows(page, ["a.zip", "b.zip", "c.zip", "d.zip", "e.zip", "f.zip"]);
    await page.getByLabel("Version of e.zip").fill("");
    await page.getByLabel("Cancel f.zip").click();
    env.fake.routeJson("GET", "/packages", {
      packages: [
        { version: "1", filename: "a.zip", sha256: "cd".repeat(32) },
        { version: "1", filename: "b.zip", sha256: "ab".repeat(32) },
      ],
    });
    await page.click("#uploadBtn");
    await page.waitForFunction(() => document.querySelectorAll("#queueTable progress").length === 2);
    await page.evaluate(() =>
      window.dispatchEvent(
        new CustomEvent("stowbench-upload-progress", {
          detail: { phase: "send", done: 5, total: 10, bytesPerSecond: 1024, upload: "row-1" },
        }),
      ),
    );
    assert.deepEqual(
      (await rowStates(page)).map(([, state]) => state.split(":")[0].split(" ")[0]),
      ["conflict", "already", "sending", "sending", "waiting", "cancelled"],
    );
    assert.deepEqual(await axeViolations(page), []);
  });
}
