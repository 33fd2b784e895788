"use strict";
// The page's side of the upload bridge against its written contract
// (shell/upload_bridge.md): the window's bridge is stood in for by a
// recorder that answers what the contract says the shell answers, so a
// member renamed on the page only fails here.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { usePageSuite, expectStatus } = require("./support/harness");

const env = usePageSuite();

const CONTRACT_FILE = path.resolve(__dirname, "..", "..", "shell", "upload_bridge.md");

function readContract() {
  const text = fs.readFileSync(CONTRACT_FILE, "utf8");
  const block = /```json\n([\s\S]*?)```/.exec(text);
  assert.ok(block, "the contract has no JSON block");
  return JSON.parse(block[1]);
}

const contract = readContract();

// Sample values of the members the shell sends; one the contract names but
// this table lacks is a contract change to look at.
const SAMPLES = {
  status: 201,
  body: "stored",
  message: "no route to host",
  unreachable: true,
  done: 512,
  total: 1024,
  bytesPerSecond: 2048,
};

function fromContract(members, fixed) {
  return Object.fromEntries(
    members.map((member) => {
      const value = member in fixed ? fixed[member] : SAMPLES[member];
      assert.notEqual(value, undefined, `no sample value for "${member}"`);
      return [member, value];
    }),
  );
}

// Opens the page inside a stand-in window: the handler the contract names
// records every message and answers a start when the test says so.
async function openWithBridge() {
  const page = await env.openPage({
    setup: (context) =>
      context.addInitScript((handler) => {
        const record = { sent: [], answerStart: null };
        window.bridgeRecord = record;
        window.webkit = {
          messageHandlers: {
            [handler]: {
              postMessage(text) {
                record.sent.push(text);
                const message = JSON.parse(text);
                if (message.action !== "start") return Promise.resolve('{"outcome":"accepted"}');
                return new Promise((resolve) => {
                  record.answerStart = resolve;
                });
              },
            },
          },
        };
      }, contract.handler),
  });
  await page.selectOption("#os", "linux");
  for (const [id, value] of [
    ["distro", "debian"],
    ["release", "12"],
    ["package", "hovar-core"],
    ["version", "1.0.8"],
  ]) {
    await page.fill(`#${id}`, value);
  }
  await page.setInputFiles("#packageFileInput", {
    name: "p.deb",
    mimeType: "application/x-deb",
    buffer: Buffer.from("x"),
  });
  return page;
}

async function sentMessages(page) {
  return (await page.evaluate(() => window.bridgeRecord.sent)).map((text) => JSON.parse(text));
}

async function startUpload(page) {
  await page.click("#uploadBtn");
  await page.waitForFunction(() => window.bridgeRecord.answerStart !== null);
  const [start] = await sentMessages(page);
  return start;
}

function answerStart(page, reply) {
  return page.evaluate((text) => window.bridgeRecord.answerStart(text), JSON.stringify(reply));
}

test("a start carries the contract's members and progress events show under their contract names", async () => {
  const page = await openWithBridge();
  const start = await startUpload(page);
  assert.deepEqual(Object.keys(start).sort(), [...contract.messages.start].sort());
  assert.deepEqual(Object.keys(start.file).sort(), [...contract.messages["start.file"]].sort());
  assert.equal(start.action, "start");
  assert.equal(start.url, `${env.fake.url}/packages/upload`);
  assert.deepEqual(
    [start.package, start.version, start.file.name, start.file.size],
    ["hovar-core", "1.0.8", "p.deb", 1],
  );

  const [hash, send] = contract.phases;
  for (const [phase, label, status] of [
    [hash, "Generating checksum: 50% (512 B of 1.0 KiB, 2.0 KiB/s)", "Generating checksum..."],
    [send, "Sending: 50% (512 B of 1.0 KiB, 2.0 KiB/s)", "Uploading package..."],
  ]) {
    await page.evaluate(
      ([name, detail]) => window.dispatchEvent(new CustomEvent(name, { detail })),
      [contract.progressEvent, fromContract(contract.progress, { phase })],
    );
    assert.equal(await page.locator("#uploadProgressText").textContent(), label);
    await expectStatus(page, status);
  }
  await answerStart(page, fromContract(contract.replies.response, { outcome: "response" }));
  await expectStatus(page, "Upload succeeded:\nstored");
});

test("every outcome of the contract ends the upload as the page promises", async () => {
  const cases = [
    ["response", (page) => expectStatus(page, "Upload succeeded:\nstored")],
    [
      "error",
      (page) =>
        expectStatus(
          page,
          `Upload error: Error: no route to host\nCould not reach ${env.fake.url} — is the server running, and is the address right?`,
        ),
    ],
    ["cancelled", (page) => expectStatus(page, "Upload cancelled.")],
    [
      "not-chosen",
      async (page) => {
        // The page sends the file itself.
        await env.fake.waitFor("POST", "/packages/upload");
        await expectStatus(page, "Upload succeeded:\n");
      },
    ],
  ];
  assert.deepEqual(
    cases.map(([outcome]) => outcome).sort(),
    // accepted answers a cancel, described a describe, hashed a hash: none ends an upload.
    Object.keys(contract.replies)
      .filter((outcome) => !["accepted", "hashed"].includes(outcome) && !outcome.startsWith("described"))
      .sort(),
  );
  for (const [outcome, expectEnd] of cases) {
    env.fake.route("POST", "/packages/upload", { status: 201, body: "" });
    const page = await openWithBridge();
    await startUpload(page);
    await answerStart(page, fromContract(contract.replies[outcome], { outcome }));
    await expectEnd(page);
    assert.equal(await page.isDisabled("#uploadBtn"), false, outcome);
  }
});

test("Cancel sends the contract's cancel message", async () => {
  const page = await openWithBridge();
  await startUpload(page);
  await page.click("#cancelUploadBtn");
  await page.waitForFunction(() => window.bridgeRecord.sent.length === 2);
  const [, cancel] = await sentMessages(page);
  assert.deepEqual(Object.keys(cancel).sort(), [...contract.messages.cancel].sort());
  assert.equal(cancel.action, "cancel");
  await answerStart(page, fromContract(contract.replies.cancelled, { outcome: "cancelled" }));
  await expectStatus(page, "Upload cancelled.");
});
