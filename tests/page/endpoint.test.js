"use strict";
// The server endpoint: normalisation, saving, restoring, and where requests go.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const {
  usePageSuite,
  expectStatus,
  expectStatusMatch,
  writeStatus,
  requestsSince,
  STORAGE_KEY,
} = require("./support/harness");

const env = usePageSuite();

const storedValue = (page) => page.evaluate((key) => localStorage.getItem(key), STORAGE_KEY);

test("saving normalises the typed text, stores it and leaves the input as typed", async () => {
  const cases = [
    ["  http://host:1/api///  ", "http://host:1/api"],
    ["\t\u00a0\ufeffhttp://host\u2003\u2028", "http://host"],
    ["http://host/ /", "http://host/ "],
    ["  http://host/ /  ", "http://host/ "],
    ["HTTP://Host:8080/Path?q=1#frag", "HTTP://Host:8080/Path?q=1#frag"],
    ["http://a b\\c/", "http://a b\\c"],
    ["https://host:8443//", "https://host:8443"],
  ];
  const page = await env.openPage();
  for (const [typed, endpoint] of cases) {
    await page.fill("#serverUrl", typed);
    await page.click("#saveServerUrl");
    // No server answers there: the refresh that follows a save tells so on
    // a line of its own.
    const saved = "Saved endpoint: " + endpoint;
    const text = await expectStatusMatch(page, /^Saved endpoint: /);
    assert.ok(text === saved || text.startsWith(saved + "\nFilter load error: "), text);
    assert.equal(await storedValue(page), endpoint, `stored form of ${JSON.stringify(typed)}`);
    assert.equal(await page.inputValue("#serverUrl"), typed);
  }
});

test("an empty endpoint is refused and the stored value kept", async () => {
  const page = await env.openPage({
    saved: "http://kept.example",
    setup: (context) => context.route("http://kept.example/**", (route) => route.abort()),
    ready: () => document.getElementById("status").textContent.startsWith("Initial filter load error: "),
  });
  for (const typed of ["", "   ", "///", "\u00a0//\t"]) {
    await writeStatus(page, "");
    await page.fill("#serverUrl", typed);
    await page.click("#saveServerUrl");
    await expectStatus(page, "Server URL cannot be empty.");
    assert.equal(await storedValue(page), "http://kept.example");
  }
});

test("a saved endpoint is restored at the next start in its saved form", async () => {
  const page = await env.openPage({ saved: null, setup: (context) => routeDefaultServer(context, []) });
  assert.equal(await page.inputValue("#serverUrl"), "http://127.0.0.1:8080");
  await page.fill("#serverUrl", `  ${env.fake.url}//  `);
  await page.click("#saveServerUrl");
  await expectStatus(page, `Saved endpoint: ${env.fake.url}`);
  // Saving refreshes the lists from the saved server, and sends nothing else.
  const afterSave = await env.fake.waitFor("GET", "/packages/filters");
  assert.equal(afterSave.rawQuery, "");
  assert.deepEqual(
    env.fake.requests.map((r) => r.path),
    ["/packages/filters"],
  );

  await page.reload();
  await page.waitForFunction(() => document.getElementById("listOs").options.length > 1);
  assert.equal(await page.inputValue("#serverUrl"), env.fake.url);
  const refresh = await env.fake.waitFor("GET", "/packages/filters", 2);
  assert.equal(refresh.rawQuery, "");
});

// Answers the default endpoint inside the browser, so nothing on this
// machine's port 8080 is ever reached. Records the addresses asked for.
function routeDefaultServer(context, seen) {
  return context.route("http://127.0.0.1:8080/**", (route) => {
    seen.push(route.request().url());
    route.fulfill({
      status: 200,
      headers: { "Access-Control-Allow-Origin": "*" },
      body: JSON.stringify({ os_options: ["linux"] }),
    });
  });
}

test("with nothing or an empty text saved the default endpoint is used and not stored", async () => {
  for (const saved of [null, ""]) {
    const seen = [];
    const page = await env.openPage({ saved, setup: (context) => routeDefaultServer(context, seen) });
    await expectStatus(page, "Ready");
    assert.equal(await page.inputValue("#serverUrl"), "http://127.0.0.1:8080");
    assert.deepEqual(seen, ["http://127.0.0.1:8080/packages/filters?"]);
    assert.equal(await storedValue(page), saved);

    await page.reload();
    await page.waitForFunction(() => document.getElementById("listOs").options.length > 1);
    assert.equal(await page.inputValue("#serverUrl"), "http://127.0.0.1:8080");
  }
});

test("every request goes beneath an unsaved endpoint's path, without a doubled slash", async () => {
  env.fake.route("POST", "/base/packages/sync", { body: "{}" });
  env.fake.routeJson("GET", "/base/packages/filters", { os_options: ["windows"], package_options: ["p"] });
  env.fake.routeJson("GET", "/base/packages", { packages: [] });
  env.fake.route("POST", "/base/packages/upload", { body: "stored" });
  const page = await env.openPage();

  await page.fill("#serverUrl", ` ${env.fake.url}/base/// `);
  await page.click("#tabList");
  await page.click("#syncPackagesBtn");
  await expectStatus(page, "Sync completed. Scanned: 0, Inserted: 0");
  await env.fake.waitFor("GET", "/base/packages/filters");
  await page.selectOption("#listOs", "windows");
  await expectStatus(page, "Select a package to load package list.");
  await page.selectOption("#listPackage", "p");
  await expectStatus(page, "Loaded 0 package records.");
  await page.click("#tabUpload");
  await page.selectOption("#os", "windows");
  await page.fill("#package", "p");
  await page.fill("#version", "1");
  await page.setInputFiles("#packageFileInput", {
    name: "p.zip",
    mimeType: "application/zip",
    buffer: Buffer.from("z"),
  });
  await page.click("#uploadBtn");
  await expectStatus(page, "Upload succeeded:\nstored");
  await env.fake.waitFor("GET", "/base/packages/filters", 3);

  const asked = env.fake.requests.map((r) => `${r.method} ${r.rawUrl}`);
  // A successful sync and upload each refresh the lists beneath the path too.
  assert.deepEqual(asked, [
    "GET /packages/filters?",
    "POST /base/packages/sync",
    "GET /base/packages/filters?",
    "GET /base/packages/filters?os=windows",
    "GET /base/packages?os=windows&package=p&limit=200&sort=version",
    // The upload reports its progress, so the browser asks first.
    "OPTIONS /base/packages/upload",
    "POST /base/packages/upload",
    "GET /base/packages/filters?os=windows",
  ]);
});

test("an endpoint that is not an absolute http or https address is refused by Save and every operation", async () => {
  const page = await env.openPage();
  await page.fill("#package", "p");
  await page.fill("#version", "1");
  await page.selectOption("#os", "windows");
  await page.setInputFiles("#packageFileInput", {
    name: "p.zip",
    mimeType: "application/zip",
    buffer: Buffer.from("z"),
  });
  const refusal = "Server URL must start with http:// or https://.";
  // A digit first reads as a relative address (the page's own origin), a host
  // name and a colon as a scheme; the rest are no web server addresses.
  const typed = [
    `127.0.0.1:${env.fake.port}`,
    `localhost:${env.fake.port}`,
    `  //127.0.0.1:${env.fake.port}`,
    `ftp://127.0.0.1:${env.fake.port}`,
    `http:127.0.0.1:${env.fake.port}`,
    "http://",
  ];
  for (const text of typed) {
    const mark = page.requestLog.length;
    await page.click("#tabUpload");
    await page.fill("#serverUrl", text);
    for (const act of [
      async () => page.click("#saveServerUrl"),
      async () => page.click("#uploadBtn"),
      async () => {
        await page.click("#tabList");
        await page.click("#syncPackagesBtn");
      },
      async () => page.click("#loadListBtn"),
      async () => page.selectOption("#listOs", "linux"),
    ]) {
      await writeStatus(page, "");
      await act();
      await expectStatus(page, refusal);
    }
    assert.deepEqual(await requestsSince(page, mark, env.fake.url), [], `a request was sent for ${text}`);
    assert.equal(await storedValue(page), env.fake.url, `${text} was saved`);
    assert.equal(await page.isEnabled("#uploadBtn"), true);
  }

  // Either scheme, in any letter case, is accepted.
  await page.click("#tabUpload");
  const upper = env.fake.url.replace("http://", "HTTP://");
  await page.fill("#serverUrl", upper);
  await page.click("#saveServerUrl");
  await expectStatus(page, `Saved endpoint: ${upper}`);
});

test("a saved endpoint without a scheme, from an earlier version, is reported at start and sends nothing", async () => {
  const page = await env.openPage({
    saved: `127.0.0.1:${env.fake.port}`,
    ready: () => document.getElementById("status").textContent !== "",
  });
  await expectStatus(page, "Server URL must start with http:// or https://.");
  const offPage = page.requestLog.map((request) => request.url()).filter((url) => !url.startsWith(env.pageServer.url));
  assert.deepEqual(offPage, []);
  assert.equal(env.fake.requests.length, 0);
});
