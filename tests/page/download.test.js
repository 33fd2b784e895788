"use strict";
// A row's Download inside the window: the shell's download bridge is stood
// in for by a recorder that answers as the contract says the shell does
// (shell/download_bridge.md), so the row's states (progress with bytes,
// Cancel, the note it ends with) and the status line are read as a user
// sees them.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { usePageSuite, expectStatus, expectStatusMatch } = require("./support/harness");

const env = usePageSuite();

const CONTRACT_FILE = path.resolve(__dirname, "..", "..", "shell", "download_bridge.md");
const contract = JSON.parse(/```json\n([\s\S]*?)```/.exec(fs.readFileSync(CONTRACT_FILE, "utf8"))[1]);

const DIGEST = "0123456789abcdef".repeat(4);
const NAME = "hello_1.4.0_amd64.deb";

const RECORD = {
  version: "1.4.0",
  filename: NAME,
  checksum_filename: `${NAME}.checksum`,
  stored_path: `linux/debian/12/hello/1.4.0/${NAME}`,
  size: 2048,
  sha256: DIGEST,
};

// Opens the list of hello on debian 12 in a stand-in window whose download
// bridge records every message and leaves each download's reply to the test.
async function openWithDownloadBridge(records = [RECORD]) {
  env.fake.routeJson("GET", "/packages/filters", {
    os_options: ["linux"],
    distro_options: ["debian"],
    release_options: ["12"],
    package_options: ["hello"],
  });
  env.fake.routeJson("GET", "/packages", { packages: records });
  const page = await env.openPage({
    setup: (context) =>
      context.addInitScript((handler) => {
        const record = { sent: [], answer: null };
        window.downloadRecord = record;
        window.webkit = {
          messageHandlers: {
            [handler]: {
              postMessage(text) {
                record.sent.push(text);
                if (JSON.parse(text).action !== "download") return Promise.resolve('{"outcome":"accepted"}');
                return new Promise((resolve) => {
                  record.answer = resolve;
                });
              },
            },
          },
        };
      }, contract.handler),
  });
  await page.click("#tabList");
  await page.selectOption("#listOs", "linux");
  await page.selectOption("#listDistro", "debian");
  await page.selectOption("#listRelease", "12");
  await page.selectOption("#listPackage", "hello");
  await expectStatus(page, `Loaded ${records.length} package records.`);
  return page;
}

async function sent(page) {
  return (await page.evaluate(() => window.downloadRecord.sent)).map((text) => JSON.parse(text));
}

// Presses Download by keyboard and resolves with the message the shell got.
async function pressDownload(page) {
  await page.focus(`[aria-label="Download ${NAME}"]`);
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.downloadRecord.answer !== null);
  return (await sent(page)).at(-1);
}

function progress(page, detail) {
  return page.evaluate(
    ([name, value]) => window.dispatchEvent(new CustomEvent(name, { detail: value })),
    [contract.progressEvent, detail],
  );
}

function answer(page, reply) {
  return page.evaluate((text) => {
    const resolve = window.downloadRecord.answer;
    window.downloadRecord.answer = null;
    resolve(text);
  }, JSON.stringify(reply));
}

// What the row's actions cell shows.
function rowState(page) {
  return page.evaluate(() => {
    const cell = document.querySelector("#packageTableBody .actions-cell");
    const bar = cell.querySelector("progress");
    return {
      links: cell.querySelectorAll("a").length,
      download: cell.querySelector('[data-action="download"]').disabled,
      bar: bar === null ? null : [bar.value, bar.max],
      bytes: cell.querySelector(".row-bytes")?.textContent ?? null,
      cancel: cell.querySelector('[data-action="cancel-download"]')?.getAttribute("aria-label") ?? null,
      note: cell.querySelector(".row-note")?.textContent ?? null,
    };
  });
}

test("Download asks the shell with the record, shows the bytes in the row and ends saved and verified", async () => {
  const page = await openWithDownloadBridge();
  const message = await pressDownload(page);
  assert.deepEqual(Object.keys(message).sort(), [...contract.messages.download].sort());
  assert.deepEqual(message, {
    action: "download",
    id: message.id,
    server: env.fake.url,
    os: "linux",
    package: "hello",
    version: "1.4.0",
    distro: "debian",
    release: "12",
    file: NAME,
    sha256: DIGEST,
    checksumFile: true,
  });
  await expectStatus(page, `Choose where to save ${NAME}.`);
  assert.deepEqual(await rowState(page), {
    links: 0,
    download: true,
    bar: null,
    bytes: null,
    cancel: null,
    note: null,
  });

  // Until the server has said the length, the record's size stands for it.
  await progress(page, { id: message.id, done: 512, total: null, bytesPerSecond: 1024 });
  await expectStatus(page, `Downloading ${NAME}...`);
  assert.equal(await page.locator("#downloadAnnouncer").textContent(), `Downloading ${NAME}: 25%`);
  await progress(page, { id: message.id, done: 1536, total: 2048, bytesPerSecond: 1024 });
  assert.deepEqual(await rowState(page), {
    links: 0,
    download: true,
    bar: [1536, 2048],
    bytes: "1.5 KiB of 2.0 KiB",
    cancel: `Cancel the download of ${NAME}`,
    note: null,
  });
  assert.equal(await page.locator("#downloadAnnouncer").textContent(), `Downloading ${NAME}: 75%`);
  // Another download's events leave this row alone.
  await progress(page, { id: "another", done: 0, total: 2048, bytesPerSecond: 0 });
  assert.equal((await rowState(page)).bytes, "1.5 KiB of 2.0 KiB");

  await answer(page, { outcome: "saved", name: NAME, bytes: 2048, sha256: DIGEST, resumed: 0 });
  await expectStatus(page, `Saved ${NAME} (verified)`);
  assert.deepEqual(await rowState(page), {
    links: 0,
    download: false,
    bar: null,
    bytes: null,
    cancel: null,
    note: "Saved (verified)",
  });
});

test("Cancel in the row asks the shell to stop that download, and the row says Download resumes", async () => {
  const page = await openWithDownloadBridge();
  const message = await pressDownload(page);
  await progress(page, { id: message.id, done: 1024, total: 2048, bytesPerSecond: 1024 });
  await page.click(`[aria-label="Cancel the download of ${NAME}"]`);
  assert.deepEqual((await sent(page)).at(-1), { action: "cancel", id: message.id });
  assert.deepEqual(Object.keys((await sent(page)).at(-1)).sort(), [...contract.messages.cancel].sort());
  await answer(page, { outcome: "cancelled" });
  await expectStatus(page, "Download cancelled.");
  const state = await rowState(page);
  assert.deepEqual(
    [state.bar, state.cancel, state.note, state.download],
    [null, null, "Cancelled; Download resumes", false],
  );
});

test("every other outcome of the contract ends the download as the page promises", async () => {
  const cases = [
    [
      { outcome: "mismatch", message: "the SHA-256 of x is a, but the package record says b" },
      `Not saved: ${NAME} does not match the server's checksum, so the partial file was removed.\nthe SHA-256 of x is a, but the package record says b`,
      "Not saved: checksum mismatch",
    ],
    [{ outcome: "declined" }, `Not saved: no place was chosen for ${NAME}.`, null],
    [
      { outcome: "response", status: 404, body: '{"error":"no such record"}' },
      'Download failed (404): {"error":"no such record"}\nThe server says: no such record',
      "Not saved: refused (404)",
    ],
    [
      { outcome: "error", message: "connection refused", unreachable: true },
      `Download error: connection refused\nCould not reach ${env.fake.url} — is the server running, and is the address right?`,
      "Not saved",
    ],
    [
      { outcome: "error", message: "cannot write /x.part: disk full", unreachable: false },
      "Download error: cannot write /x.part: disk full",
      "Not saved",
    ],
  ];
  const outcomes = new Set(cases.map(([reply]) => reply.outcome));
  for (const outcome of Object.keys(contract.replies)) {
    assert.ok(outcomes.has(outcome) || ["saved", "cancelled", "accepted"].includes(outcome), `no case for ${outcome}`);
  }
  const page = await openWithDownloadBridge();
  for (const [reply, status, note] of cases) {
    await pressDownload(page);
    await answer(page, reply);
    await expectStatus(page, status);
    const state = await rowState(page);
    assert.deepEqual([state.note, state.download, state.bar], [note, false, null], reply.outcome);
  }
});

test("in a narrow window the table fits: every row's buttons in sight, a running download's too", async () => {
  const long = (version) => {
    const name = `hello-with-a-rather-long-package-name_${version}_amd64.deb`;
    return {
      ...RECORD,
      version,
      filename: name,
      checksum_filename: `${name}.checksum`,
      stored_path: `linux/debian/12/hello/${version}/${name}`,
      size: 123456789,
      added_at: "2026-12-16T10:58:00Z",
    };
  };
  const page = await openWithDownloadBridge([{ ...RECORD, added_at: "2026-12-16T10:58:00Z" }, long("1.3.0")]);
  const message = await pressDownload(page);
  await progress(page, { id: message.id, done: 1536 * 1024, total: 2048 * 1024, bytesPerSecond: 1024 });
  const layout = () =>
    page.evaluate(() => {
      const wrap = document.querySelector(".table-wrap");
      const box = wrap.getBoundingClientRect();
      const outside = [...document.querySelectorAll("#packageTableBody :is(button, a, progress, code)")]
        .filter((el) => {
          const shown = el.getBoundingClientRect();
          return shown.left < box.left - 0.5 || shown.right > box.right + 0.5;
        })
        .map((el) => el.getAttribute("aria-label") ?? el.textContent);
      const headers = [...document.querySelectorAll("thead th")]
        .filter((th) => th.getBoundingClientRect().width > 0)
        .map((th) => th.textContent);
      return { sideways: wrap.scrollWidth - wrap.clientWidth, outside, headers };
    });
  const ALL = ["Version", "File", "Checksum File", "Stored Path", "Size", "Added", "SHA-256", "Actions"];
  const NARROW = ["Version", "File", "Size", "Added", "SHA-256", "Actions"];
  for (const [width, headers] of [
    [640, NARROW],
    [800, NARROW],
    [979, NARROW],
    [980, ALL],
    [1280, ALL],
  ]) {
    await page.setViewportSize({ width, height: 760 });
    assert.deepEqual(await layout(), { sideways: 0, outside: [], headers }, `${width} px`);
  }
});

test("a page in a browser, with no download bridge, keeps its Download link", async () => {
  env.fake.routeJson("GET", "/packages/filters", { os_options: ["windows"], package_options: ["tool"] });
  env.fake.routeJson("GET", "/packages", { packages: [{ version: "2.0", filename: "tool.msi", size: 3 }] });
  const page = await env.openPage();
  await page.click("#tabList");
  await page.selectOption("#listOs", "windows");
  await page.selectOption("#listPackage", "tool");
  await expectStatusMatch(page, /^Loaded 1 package records\.$/);
  const cell = page.locator("#packageTableBody .actions-cell");
  assert.equal(await cell.locator("a").getAttribute("aria-label"), "Download tool.msi");
  assert.equal(await cell.locator('[data-action="download"]').count(), 0);
});
