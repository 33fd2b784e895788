"use strict";
// The server token in the window: the token field, the page's requests
// through the shell's server bridge, and what 401 and 403 answers say
// beside the field. The window's bridge is stood in for by one that keeps
// only whether a token is saved and forwards requests to the fake server,
// recording every message; its contract is the second JSON block of
// shell/upload_bridge.md.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const { usePageSuite, expectStatus, expectStatusMatch } = require("./support/harness");
const { parseMultipart } = require("./support/multipart");

const env = usePageSuite();

const CONTRACT_FILE = path.resolve(__dirname, "..", "..", "shell", "upload_bridge.md");

function serverContract() {
  const text = fs.readFileSync(CONTRACT_FILE, "utf8");
  const section = text.indexOf("# The server bridge");
  assert.notEqual(section, -1, "the contract has no server bridge section");
  const block = /```json\n([\s\S]*?)```/.exec(text.slice(section));
  assert.ok(block, "the server bridge section has no JSON block");
  return JSON.parse(block[1]);
}

const contract = serverContract();
const uploadContract = JSON.parse(/```json\n([\s\S]*?)```/.exec(fs.readFileSync(CONTRACT_FILE, "utf8"))[1]);
const SECRET = "stw_page_test_4f1c9a";

// The stand-in shell: `record.sent` holds every message of the server
// bridge, `record.uploads` every one of the upload bridge, which sees no
// file chosen and sends a handed-over one with a form of its own;
// `record.failNext` makes the next request fail with that error reply.
function standInShell(context) {
  return context.addInitScript(
    ([handler, uploadHandler]) => {
      const record = {
        sent: [],
        uploads: [],
        saved: new Set(),
        failNext: null,
        bodies: [],
        largestInline: 64 * 1024,
        cancelStart: () => {},
      };
      window.shellRecord = record;
      const bytesOf = (body) => Uint8Array.from(body.map((part) => atob(part)).join(""), (c) => c.charCodeAt(0));
      window.webkit = {
        messageHandlers: {
          [uploadHandler]: {
            async postMessage(text) {
              const message = JSON.parse(text);
              record.uploads.push(message);
              if (message.action === "cancel") record.cancelStart();
              if (message.action !== "start") return JSON.stringify({ outcome: "accepted" });
              if (message.body === undefined) return JSON.stringify({ outcome: "not-chosen" });
              const form = new FormData();
              for (const member of ["os", "package", "version"]) form.append(member, message[member]);
              form.append("file", new Blob([bytesOf(record.bodies[message.body - 1])]), message.file.name);
              const cancelled = new Promise((resolve) => {
                record.cancelStart = () => resolve(JSON.stringify({ outcome: "cancelled" }));
              });
              const sent = fetch(message.url, { method: "POST", body: form }).then(async (response) =>
                JSON.stringify({ outcome: "response", status: response.status, body: await response.text() }),
              );
              return Promise.race([sent, cancelled]);
            },
          },
          [handler]: {
            async postMessage(text) {
              const message = JSON.parse(text);
              record.sent.push(message);
              const tokenReply = (saved) => JSON.stringify({ outcome: "token", saved });
              if (message.action === "token-status") return tokenReply(record.saved.has(message.server));
              if (message.action === "save-token") {
                record.saved.add(message.server);
                return tokenReply(true);
              }
              if (message.action === "forget-token") {
                record.saved.delete(message.server);
                return tokenReply(false);
              }
              // A file the page hands over: its parts kept for the upload bridge.
              const bodyReply = (id) => JSON.stringify({ outcome: "body", id });
              if (message.action === "body-open") {
                record.bodies.push([]);
                return bodyReply(record.bodies.length);
              }
              if (message.action === "body-part") {
                record.bodies[message.id - 1].push(message.data);
                return bodyReply(message.id);
              }
              if (message.action === "body-drop") return bodyReply(message.id);
              if (record.failNext) {
                const reply = record.failNext;
                record.failNext = null;
                return JSON.stringify(reply);
              }
              const response = await fetch(message.server + message.path, { method: message.method });
              const body = await response.text();
              // As the shell does with a large answer: kept, its address in the reply.
              if (window.holdAnswer && body.length > record.largestInline) {
                return JSON.stringify({
                  outcome: "held",
                  status: response.status,
                  bodyUrl: await window.holdAnswer(body),
                });
              }
              return JSON.stringify({ outcome: "response", status: response.status, body });
            },
          },
        },
      };
    },
    [contract.handler, uploadContract.handler],
  );
}

// The stand-in shell that holds large answers for the page to read from
// their address, each once, as the shell's page scheme serves them; `held`
// counts the reads of each address and `forgetAll()` lets every held answer go.
function holdingShell(held) {
  return async (context) => {
    await standInShell(context);
    await context.exposeFunction("holdAnswer", (body) => {
      const url = `${env.pageServer.url.replace(/\/$/, "")}/held-answer/${(held.made += 1)}`;
      held.bodies.set(url, body);
      return url;
    });
    await context.route("**/held-answer/*", (route) => {
      const url = route.request().url();
      held.reads.set(url, (held.reads.get(url) ?? 0) + 1);
      const body = held.bodies.get(url);
      held.bodies.delete(url);
      return body === undefined
        ? route.fulfill({ status: 404, contentType: "text/plain", body: "no answer is held at this address" })
        : // The server's bytes as they came, a byte order mark with them.
          route.fulfill({ status: 200, contentType: "text/plain; charset=utf-8", body: "\ufeff" + body });
    });
  };
}

const sentMessages = (page) => page.evaluate(() => window.shellRecord.sent);
const tokenNote = (page) => page.locator("#serverTokenNote").textContent();

async function expectTokenNote(page, expected) {
  await page.waitForFunction((text) => document.getElementById("serverTokenNote").textContent === text, expected);
}

test("in a browser there is no token field and requests go out from the page", async () => {
  const page = await env.openPage();
  assert.equal(await page.isVisible("#serverToken"), false);
  assert.equal(await page.isVisible("#saveTokenBtn"), false);
  assert.ok(env.fake.requestsTo("GET", "/packages/filters").length > 0);
});

test("a saved token is handed to the shell once, never shown again nor kept by the page", async () => {
  const page = await env.openPage({ setup: standInShell });
  assert.equal(await page.getAttribute("#serverToken", "type"), "password");
  await expectTokenNote(page, "No token is saved for this server.");

  await page.fill("#serverToken", SECRET);
  await page.press("#serverToken", "Enter");
  await expectTokenNote(page, "A token is saved for this server.");
  assert.equal(await page.inputValue("#serverToken"), "");

  await page.click("#forgetTokenBtn");
  await expectTokenNote(page, "No token is saved for this server.");
  await page.click("#saveTokenBtn");
  await expectTokenNote(page, "Type the token first.");

  const sent = await sentMessages(page);
  const holding = sent.filter((message) => JSON.stringify(message).includes(SECRET));
  assert.deepEqual(holding, [{ action: "save-token", server: env.fake.url, token: SECRET }]);
  for (const message of sent) {
    assert.deepEqual(Object.keys(message).sort(), [...contract.messages[message.action]].sort(), message.action);
  }
  const kept = await page.evaluate(async () => {
    const stores = [JSON.stringify({ ...localStorage }), JSON.stringify({ ...sessionStorage }), document.cookie];
    const databases = indexedDB.databases ? await indexedDB.databases() : [];
    stores.push(JSON.stringify(databases), document.documentElement.outerHTML);
    return stores.join("\n");
  });
  assert.equal(kept.includes(SECRET), false, "the secret is in the page's storage or document");
});

test("list, filters and sync go through the shell, and the server's 401 and 403 are said beside the field", async () => {
  const page = await env.openPage({ setup: standInShell });
  // Every request the server got is one the page handed to the shell.
  const asked = (await sentMessages(page))
    .filter((message) => message.action === "request")
    .map((message) => `${message.method} ${message.path}`);
  const received = env.fake.requests.map((request) => `${request.method} ${request.rawUrl}`);
  assert.deepEqual(received, asked);
  assert.ok(
    asked.some((request) => request.startsWith("GET /packages/filters")),
    asked.join(", "),
  );

  await page.click("#tabList");
  env.fake.route("POST", "/packages/sync", { status: 401, body: '{"error":"no token given"}' });
  await page.click("#syncPackagesBtn");
  await expectStatusMatch(page, /^Sync failed \(401\): \{"error":"no token given"\}/);
  await expectTokenNote(page, "The server needs a token (401): no token given");

  env.fake.route("POST", "/packages/sync", { status: 403, body: '{"error":"token \'ci\' may not sync"}' });
  await page.click("#syncPackagesBtn");
  await expectTokenNote(page, "This token may not sync: token 'ci' may not sync");

  await page.click("#tabUpload");
  env.fake.route("GET", "/packages/filters", { status: 401, body: '{"error":"token revoked"}' });
  await page.click("#saveServerUrl");
  await expectTokenNote(page, "The server needs a token (401): token revoked");

  env.fake.route("GET", "/packages/filters", { body: '{"os_options":["linux"]}' });
  await page.click("#saveServerUrl");
  await expectTokenNote(page, "No token is saved for this server.");
  assert.match(await tokenNote(page), /^No token/);
});

test("the shell's refusal to send a token in the clear is said in the status and beside the field", async () => {
  const page = await env.openPage({ setup: standInShell });
  const refusal = "The token would travel unencrypted; use https:// for this server.";
  await page.evaluate((message) => {
    window.shellRecord.failNext = { outcome: "error", message, unreachable: false };
  }, refusal);
  await page.click("#tabList");
  await page.click("#syncPackagesBtn");
  await expectStatus(page, "Sync error: " + refusal);
  await expectTokenNote(page, refusal);
  assert.equal(env.fake.requestsTo("POST", "/packages/sync").length, 0);
});

test("a file the shell did not see chosen is handed over as its bytes alone, and the shell's upload sends it", async () => {
  const page = await env.openPage({ setup: standInShell });
  await page.selectOption("#os", "windows");
  await page.fill("#package", "p");
  await page.fill("#version", "1");
  // More than two parts' worth, with every byte value in it.
  const content = Buffer.alloc(2 * 1024 * 1024 + 300, 0).map((_, i) => (i * 7) & 0xff);
  await page.setInputFiles("#packageFileInput", { name: "big.deb", mimeType: "", buffer: content });
  env.fake.route("POST", "/packages/upload", { status: 201, body: "stored" });
  await page.click("#uploadBtn");
  await expectStatus(page, "Upload succeeded:\nstored");

  const record = await page.evaluate(() => ({ sent: window.shellRecord.sent, uploads: window.shellRecord.uploads }));
  const handed = record.sent.filter((message) => message.action.startsWith("body-"));
  assert.deepEqual(
    handed.map((message) => message.action),
    ["body-open", "body-part", "body-part", "body-part"],
  );
  for (const message of handed) {
    assert.deepEqual(Object.keys(message).sort(), [...contract.messages[message.action]].sort(), message.action);
  }
  // The parts are the file's bytes and nothing else: no form, no checksum of the page's.
  const bytes = Buffer.concat(handed.slice(1).map((message) => Buffer.from(message.data, "base64")));
  assert.ok(bytes.equals(content), "the parts hold exactly the file");
  const digest = crypto.createHash("sha256").update(content).digest("hex");
  assert.equal(JSON.stringify(record).includes(digest), false, "the page's digest crossed a bridge");
  // Not chosen in the window: asked once as it is, once naming the handed-over body.
  const [first, second] = record.uploads;
  assert.deepEqual(
    [record.uploads.length, first.action, first.body, second.action, second.body],
    [2, "start", undefined, "start", 1],
  );
  assert.deepEqual(Object.keys(second).sort(), [...uploadContract.messages.start, "body"].sort());
  assert.ok(uploadContract.optionalMembers.start.includes("body"));
  // The page itself asked the server nothing: no preflight, no upload of its own.
  assert.equal(env.fake.requestsTo("OPTIONS", "/packages/upload").length, 0);
  const [upload] = env.fake.requestsTo("POST", "/packages/upload");
  const parts = parseMultipart(upload.body, upload.headers["content-type"]);
  assert.ok(parts.find((part) => part.name === "file").data.equals(content), "the file's bytes arrive as they were");
});

test("each queue row of files the shell did not see chosen is handed over and sent by the shell under its name", async () => {
  const page = await env.openPage({ setup: standInShell });
  const contents = { "a.zip": Buffer.from("bytes of a\n"), "b.zip": Buffer.alloc(1024 * 1024 + 5, 0x5a) };
  await page.setInputFiles(
    "#packageFileInput",
    Object.entries(contents).map(([name, buffer]) => ({ name, mimeType: "", buffer })),
  );
  await page.waitForSelector("#queueTable");
  await page.getByLabel("OS for all rows").selectOption("windows");
  await page.click("#queueSetAll");
  for (const name of Object.keys(contents)) {
    await page.getByLabel("Package of " + name).fill("q");
    await page.getByLabel("Version of " + name).fill(name[0]);
  }
  env.fake.routeJson("GET", "/packages", { packages: [] });
  env.fake.route("POST", "/packages/upload", { status: 201, body: "ok" });
  await page.click("#uploadBtn");
  await expectStatus(page, "Queue finished: 2 stored, 0 already stored, 0 failed.");

  const record = await page.evaluate(() => window.shellRecord);
  const sends = record.uploads.filter((message) => message.action === "start" && message.body !== undefined);
  assert.deepEqual(sends.map((start) => start.file.name).sort(), ["a.zip", "b.zip"]);
  for (const start of sends) {
    assert.match(start.upload, /^row-\d+$/);
    const handed = Buffer.concat(record.bodies[start.body - 1].map((part) => Buffer.from(part, "base64")));
    assert.ok(handed.equals(contents[start.file.name]), `${start.file.name} handed over as its bytes alone`);
  }
  assert.equal(env.fake.requestsTo("POST", "/packages/upload").length, 2);
});

test("Cancel while the shell sends a handed-over file ends its upload", async () => {
  const page = await env.openPage({ setup: standInShell });
  await page.selectOption("#os", "windows");
  await page.fill("#package", "p");
  await page.fill("#version", "1");
  await page.setInputFiles("#packageFileInput", { name: "a.deb", mimeType: "", buffer: Buffer.from("x") });
  env.fake.route("POST", "/packages/upload", { status: 201, body: "late", hold: true });
  await page.click("#uploadBtn");
  await env.fake.waitFor("POST", "/packages/upload", 1);
  await page.click("#cancelUploadBtn");
  await expectStatus(page, "Upload cancelled.");
  const actions = await page.evaluate(() => window.shellRecord.uploads.map((message) => message.action));
  assert.deepEqual(actions, ["start", "start", "cancel"]);
  // Nothing of the cancelled run comes back to overwrite what follows.
  env.fake.releaseHeld();
  env.fake.route("POST", "/packages/upload", { status: 201, body: "again" });
  await page.click("#uploadBtn");
  await expectStatus(page, "Upload succeeded:\nagain");
});

test("a large answer is read once from the address the shell's reply names, and one no longer held is a load error", async () => {
  const held = { bodies: new Map(), reads: new Map(), made: 0 };
  env.fake.routeJson("GET", "/packages/filters", { os_options: ["windows"], package_options: ["p"] });
  const page = await env.openPage({ setup: holdingShell(held) });
  await page.click("#tabList");
  // A whole list well above what a reply carries, with text that JSON
  // escapes, and an ä whose two bytes lie either side of the first MiB,
  // where the page decodes the body in slices.
  const records = Array.from({ length: 1500 }, (_, i) => ({
    version: `1.${i}`,
    filename: `p_1.${i}_\u00e4 "q".msi`,
    checksum_filename: `p_1.${i}.msi.checksum`,
    stored_path: `windows/p/1.${i}`,
  }));
  const before = '{"packages":[{"version":"0.9","stored_path":"","filename":"';
  const padding = 1024 * 1024 - 1 - 3 - Buffer.byteLength(before);
  records.unshift({ version: "0.9", stored_path: "x".repeat(padding), filename: "\u00e4-first.msi" });
  const answer = JSON.stringify({ packages: records });
  assert.equal(Buffer.from("\ufeff" + answer).indexOf(Buffer.from("\u00e4")), 1024 * 1024 - 1);
  env.fake.route("GET", "/packages", { body: answer, headers: { "Content-Type": "application/json" } });
  await page.selectOption("#listOs", "windows");
  await page.selectOption("#listPackage", "p");
  await expectStatus(page, "Loaded 1501 package records.");
  const cells = (row) =>
    page.evaluate(
      (index) =>
        [...document.getElementById("packageTableBody").rows[index].cells].map((c) => c.textContent).slice(0, 4),
      row,
    );
  assert.deepEqual(await cells(0), ["0.9", "\u00e4-first.msi", "", "x".repeat(padding)]);
  assert.deepEqual(await cells(1), ["1.0", 'p_1.0_\u00e4 "q".msi', "p_1.0.msi.checksum", "windows/p/1.0"]);
  assert.equal(held.reads.size, 1, "the list answer was held");
  assert.deepEqual([...held.reads.values()], [1], "and read once");
  assert.equal(held.bodies.size, 0);

  // The shell let the answer go before the page read it: said, rows kept as the previous answer.
  await page.evaluate(() => {
    window.holdAnswer = ((hold) => async (body) => {
      const url = await hold(body);
      await fetch(url);
      return url;
    })(window.holdAnswer);
  });
  await page.click("#loadListBtn");
  await expectStatus(
    page,
    "Load error: the shell's copy of the answer could not be read (404): no answer is held at this address",
  );
  assert.equal(await page.locator(".table-wrap table").getAttribute("class"), "stale");
  assert.equal(await page.locator("#packageTableBody tr").count(), 200);
});
