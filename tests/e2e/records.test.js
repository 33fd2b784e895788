"use strict";
// The package list's rows in the real window against the reference server:
// the new columns, the search, pages of a long list, and Delete, which
// removes the record and both its files.
const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const {
  showPackageList,
  chooseFilter,
  writeStatus,
  startServer,
  startDriver,
  openWindow,
  tempDir,
  removeDir,
  waitFor,
} = require("./fixtures");
const { KEYS } = require("./webdriver");

const sha256 = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");

// Puts a package and its checksum file where the server keeps them; a sync
// then indexes them.
function placePackage(root, { distro, release, pkg, version, name, content }) {
  const folder = path.join(root, "linux", distro, release, pkg, version);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, name), content);
  fs.writeFileSync(path.join(folder, `${name}.checksum`), `${sha256(content)}  ${name}\n`);
  return folder;
}

async function sync(server) {
  const answer = await fetch(`${server.url}/packages/sync`, { method: "POST" });
  assert.equal(answer.status, 200, await answer.text());
}

function rowCount(session) {
  return session.script('return document.getElementById("packageTableBody").rows.length;');
}

describe("the package list's rows in the real window", () => {
  let server;
  let driver;
  let dataHome;

  before(async () => {
    server = await startServer();
    dataHome = tempDir("stowbench-e2e-home-");
    driver = await startDriver(dataHome);
  });

  after(async () => {
    await driver?.stop();
    await server?.stop();
    removeDir(dataHome);
  });

  test("a long list pages from the server, and Delete removes the record and both its files", async () => {
    const content = Buffer.from("hello package bytes\n");
    const kept = placePackage(server.root, {
      distro: "debian",
      release: "12",
      pkg: "hello",
      version: "1.4.0",
      name: "hello_1.4.0_amd64.deb",
      content,
    });
    for (let minor = 0; minor < 230; minor += 1) {
      const version = `0.${minor}`;
      placePackage(server.root, {
        distro: "debian",
        release: "12",
        pkg: "hello",
        version,
        name: `hello_${version}_amd64.deb`,
        content: Buffer.from(version),
      });
    }
    placePackage(server.root, {
      distro: "debian",
      release: "12",
      pkg: "other",
      version: "1",
      name: "other_1.deb",
      content: Buffer.from("other"),
    });
    await sync(server);

    const session = await openWindow(driver);
    try {
      await session.type("#serverUrl", server.url);
      await session.click("#saveServerUrl");
      await session.click("#tabList");
      const askForPackage = "Select a package to load package list.";
      await chooseFilter(session, "#listOs", "linux", askForPackage);
      await chooseFilter(session, "#listDistro", "debian", askForPackage);
      await chooseFilter(session, "#listRelease", "12", askForPackage);

      // The search narrows the choice; Enter takes the one name left.
      await session.click("#listSearch");
      await session.keys("HEL");
      await waitFor("the narrowed package choice", async () => {
        const names = await session.script(
          'return [...document.getElementById("listPackage").options].map(o => o.value).join(",");',
        );
        return names === ",hello";
      });
      await writeStatus(session, "");
      await session.keys(KEYS.Enter);
      await session.waitForStatus((s) => s === "Loaded 200 package records.", "the first page");
      assert.equal(await session.text("#packageCount"), "Showing 200 of 231 package records.");
      assert.equal(await rowCount(session), 200);

      const first = await session.script(`
        const row = document.getElementById("packageTableBody").rows[0];
        return { version: row.cells[0].textContent, size: row.cells[4].textContent,
                 digest: row.cells[6].querySelector("code").title,
                 download: row.cells[7].querySelectorAll("a").length };`);
      assert.deepEqual(first, { version: "1.4.0", size: "20\u00a0B", digest: sha256(content), download: 0 });

      // Scrolling near "Show more" may have asked already.
      await session.script('const more = document.getElementById("showMoreBtn"); if (!more.hidden) more.click();');
      await waitFor("the second page", async () => (await rowCount(session)) === 231);
      assert.equal(await session.text("#packageCount"), "Showing 231 of 231 package records.");

      await session.script(
        'window.scrollTo(0, 0); document.querySelector("[aria-label=\\"Delete hello_1.4.0_amd64.deb\\"]").scrollIntoView();',
      );
      await session.click('[aria-label="Delete hello_1.4.0_amd64.deb"]');
      await waitFor("the question", () => session.script('return document.getElementById("deleteDialog").open;'));
      assert.equal(
        await session.text("#deleteQuestion"),
        "Delete hello 1.4.0 (debian 12)? This removes both files from the server.",
      );
      await session.click("#confirmDeleteBtn");
      await session.waitForStatus((s) => s === "Deleted hello 1.4.0 (debian 12).", "the delete");
      assert.equal(await rowCount(session), 230);
      assert.equal(await session.text("#packageCount"), "Showing 230 of 230 package records.");
      assert.deepEqual(fs.readdirSync(kept), []);
      const listed = await (
        await fetch(`${server.url}/packages?os=linux&distro=debian&release=12&package=hello&limit=1`)
      ).json();
      assert.equal(listed.total, 230);
    } finally {
      await session.end();
    }
  });

  test("a large answer reaches the page from an address of its own, which reads once", async () => {
    for (let minor = 0; minor < 300; minor += 1) {
      const version = `2.${minor}`;
      placePackage(server.root, {
        distro: "debian",
        release: "13",
        pkg: "large",
        version,
        name: `large_${version}_amd64.deb`,
        content: Buffer.from(version),
      });
    }
    await sync(server);
    const path = "/packages?os=linux&distro=debian&release=13&package=large";
    const whole = await (await fetch(server.url + path)).text();
    assert.ok(whole.length > 64 * 1024, `the whole list is ${whole.length} bytes, which a reply would carry`);

    const session = await openWindow(driver);
    try {
      await session.type("#serverUrl", server.url);
      await session.click("#saveServerUrl");
      // The page's own bridge, asked as the page asks it; the held body read twice.
      const seen = await session.script(
        `const ask = (message) => window.webkit.messageHandlers.stowbenchServer.postMessage(JSON.stringify(message));
         const read = async (url) => { const r = await fetch(url); return { status: r.status, body: await r.text() }; };
         return (async () => {
           const reply = JSON.parse(await ask({ action: "request", method: "GET", server: arguments[0], path: arguments[1] }));
           const small = JSON.parse(await ask({ action: "request", method: "GET", server: arguments[0], path: "/packages/filters?os=linux" }));
           const first = await read(reply.bodyUrl);
           const second = await read(reply.bodyUrl);
           const guessed = await read(reply.bodyUrl.replace(/[0-9a-f]$/, (c) => (c === "0" ? "1" : "0")));
           return { keys: Object.keys(reply).sort(), outcome: reply.outcome, status: reply.status, url: reply.bodyUrl,
                    small: small.outcome, first, second: second.status, guessed: guessed.status };
         })();`,
        server.url,
        path,
      );
      assert.deepEqual(seen.keys, ["bodyUrl", "outcome", "status"]);
      assert.equal(seen.outcome, "held");
      assert.equal(seen.status, 200);
      assert.match(seen.url, /^stowbench:\/\/localhost\/held-answer\/[0-9a-f]{32}$/);
      assert.equal(seen.small, "response", "a small answer still travels inside its reply");
      assert.deepEqual(seen.first, { status: 200, body: whole });
      assert.equal(seen.second, 404, "a held answer is read once");
      assert.equal(seen.guessed, 404);

      // The whole list, as a server without pages sends it, fills the table.
      await showPackageList(session, { release: "13", pkg: "large" }, "Loaded 200 package records.");
      assert.equal(await session.text("#packageCount"), "Showing 200 of 300 package records.");
    } finally {
      await session.end();
    }
  });
});
