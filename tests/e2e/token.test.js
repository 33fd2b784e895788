"use strict";
// A server's access token in the real window, kept in a real Secret Service
// (the suite runs in a D-Bus session with gnome-keyring-daemon): saved
// once, carried by the upload, the lists and the sync, forgotten, never
// written to the program's folders or the page's storage, and never sent in
// the clear to another machine.
const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const https = require("node:https");
const path = require("node:path");
const {
  assertStored,
  commandPath,
  startServer,
  startRecordingProxy,
  writeStatus,
  startDriver,
  openWindow,
  tempDir,
  removeDir,
  waitFor,
} = require("./fixtures");
const { offerDrag, dragTo, screenPointOf } = require("./desktop");

const SECRET = "stw_e2e_" + require("node:crypto").randomBytes(16).toString("hex");
const SCHEMA = ["xdg:schema", "com.hovar.stowbench.ServerToken"];
const REFUSAL = "The token would travel unencrypted; use https:// for this server.";

// The keyring's entry for `server`, read as another program would.
function keyringHolds(server) {
  const found = spawnSync("secret-tool", ["lookup", ...SCHEMA, "server", server], { encoding: "utf8" });
  return found.status === 0 ? found.stdout : null;
}

const tokenNote = (session) => session.script('return document.getElementById("serverTokenNote").textContent;');

function waitForNote(session, expected) {
  return waitFor(
    `the token note to read ${JSON.stringify(expected)}`,
    async () => (await tokenNote(session)) === expected,
  );
}

// Every file below `dir` whose bytes hold one of `secrets`.
function filesHolding(dir, ...secrets) {
  const holding = [];
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile()) {
        const bytes = fs.readFileSync(full);
        if (secrets.some((secret) => bytes.includes(secret))) holding.push(full);
      }
    }
  };
  walk(dir);
  return holding;
}

// Whether the page's storage, cookies or document hold one of `secrets`.
function pageHolds(session, ...secrets) {
  return session.script(
    `
    const all = [JSON.stringify({ ...localStorage }), JSON.stringify({ ...sessionStorage }), document.cookie,
      document.documentElement.outerHTML].join("\\n");
    return arguments[0].some((secret) => all.includes(secret));`,
    secrets,
  );
}

async function dropFile(session, file) {
  const source = await offerDrag({ files: [file] });
  try {
    const [x, y] = await screenPointOf(session, "#dropZone");
    await dragTo(x, y);
    await waitFor(
      "the dropped file to be chosen",
      async () =>
        (await session.script('return document.getElementById("packageFileName").textContent;')) ===
        path.basename(file),
    );
  } finally {
    await source.stop();
  }
}

describe("a server's token in the window", () => {
  let server;
  let proxy;
  let driver;
  let dataHome;

  before(async () => {
    server = await startServer();
    proxy = await startRecordingProxy(server.url);
    dataHome = tempDir("stowbench-e2e-home-");
    // The program's config folder too, so the search below covers it.
    driver = await startDriver(dataHome, { XDG_CONFIG_HOME: path.join(dataHome, "config") });
  });

  after(async () => {
    await driver?.stop();
    await proxy?.stop();
    await server?.stop();
    removeDir(dataHome);
  });

  test("a saved token goes with the upload, the lists and the sync, and no longer once forgotten", async () => {
    const session = await openWindow(driver);
    try {
      await session.type("#serverUrl", proxy.url);
      await session.click("#saveServerUrl");
      await waitForNote(session, "No token is saved for this server.");
      await session.type("#serverToken", SECRET);
      await session.click("#saveTokenBtn");
      await waitForNote(session, "A token is saved for this server.");
      assert.equal(await session.script('return document.getElementById("serverToken").value;'), "");
      assert.ok(keyringHolds(proxy.url) === SECRET, "the Secret Service holds the token under the server's address");

      const before = proxy.requests().length;
      await session.script(
        'const os = document.getElementById("os"); os.value = "windows"; os.dispatchEvent(new Event("change"));',
      );
      await session.type("#package", "tokened");
      await session.type("#version", "1");
      const file = path.join(dataHome, "tokened.zip");
      fs.writeFileSync(file, "sent with a token\n");
      await dropFile(session, file);
      await writeStatus(session, "");
      await session.click("#uploadBtn");
      await session.waitForStatus((s) => /^Upload succeeded:/.test(s), "the upload to succeed");
      // A file the window did not see chosen: the page hands it over, the shell sends it.
      await session.type("#version", "2");
      const picked = path.join(dataHome, "tokened-page.zip");
      fs.writeFileSync(picked, "sent by the page with a token\n");
      await session.chooseFile("#packageFileInput", picked);
      await writeStatus(session, "");
      await session.click("#uploadBtn");
      await session.waitForStatus((s) => /^Upload succeeded:/.test(s), "the handed-over upload to succeed");

      await session.click("#tabList");
      await session.script(
        'const p = document.getElementById("listPackage"); p.value = "tokened"; p.dispatchEvent(new Event("change"));',
      );
      await session.waitForStatus((s) => /^Loaded 2 /.test(s), "the list to load");
      await writeStatus(session, "");
      await session.click("#syncPackagesBtn");
      await session.waitForStatus((s) => s.startsWith("Sync completed."), "the sync to complete");

      const sent = proxy.requests().slice(before);
      assert.equal(sent.filter((r) => r.method === "POST" && r.path === "/packages/upload").length, 2);
      // Both went out as the shell's own upload, the file the page handed
      // over too: never as a request of the page's, which the shell would
      // have asked the server's leave for first, as the web view does.
      assert.deepEqual(
        sent.filter((r) => r.method === "OPTIONS").map((r) => r.path),
        [],
        "a preflight was sent",
      );
      const kinds = new Set(sent.map((r) => `${r.method} ${r.path.split("?")[0]}`));
      for (const kind of ["POST /packages/upload", "GET /packages/filters", "GET /packages", "POST /packages/sync"]) {
        assert.ok(kinds.has(kind), `${kind} was sent: ${[...kinds].join(", ")}`);
      }
      // A preflight never carries a credential, in a browser as here.
      const bare = sent
        .filter((r) => r.method !== "OPTIONS" && r.headers.authorization !== `Bearer ${SECRET}`)
        .map((r) => r.path);
      assert.deepEqual(bare, [], "requests sent without the token");

      await session.click("#tabUpload");
      await session.click("#forgetTokenBtn");
      await waitForNote(session, "No token is saved for this server.");
      assert.equal(keyringHolds(proxy.url), null);
      const afterForget = proxy.requests().length;
      await session.click("#tabList");
      await writeStatus(session, "");
      await session.click("#syncPackagesBtn");
      await session.waitForStatus((s) => s.startsWith("Sync completed."), "the sync to complete");
      const withToken = proxy
        .requests()
        .slice(afterForget)
        .filter((r) => r.headers.authorization !== undefined);
      assert.equal(withToken.length, 0, "a request still carried a token");

      assert.equal(await pageHolds(session, SECRET), false, "the page's storage or document holds the token");
    } finally {
      await session.end();
    }
    assert.deepEqual(filesHolding(dataHome, SECRET), [], "files of the program hold the token");
  });

  test("a token is neither saved for nor sent over plain http to another machine", async () => {
    const remote = "http://192.0.2.1:8080";
    const session = await openWindow(driver);
    try {
      await session.type("#serverUrl", remote);
      await session.type("#serverToken", SECRET);
      await session.click("#saveTokenBtn");
      await waitForNote(session, REFUSAL);
      assert.equal(keyringHolds(remote), null);

      // One saved by another program is not sent either.
      execFileSync("secret-tool", ["store", "--label=elsewhere", ...SCHEMA, "server", remote], { input: SECRET });
      try {
        await session.click("#tabList");
        await writeStatus(session, "");
        await session.click("#syncPackagesBtn");
        await session.waitForStatus((s) => s === "Sync error: " + REFUSAL, "the sync to be refused");
        await waitForNote(session, REFUSAL);
      } finally {
        execFileSync("secret-tool", ["clear", ...SCHEMA, "server", remote]);
      }
    } finally {
      await session.end();
    }
  });

  test("a server whose certificate the system does not trust is not talked to, and says so", async () => {
    const folder = tempDir("stowbench-e2e-tls-");
    const key = path.join(folder, "key.pem");
    const cert = path.join(folder, "cert.pem");
    execFileSync(
      "openssl",
      ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1"].concat([
        "-addext",
        "subjectAltName=IP:127.0.0.1",
        "-keyout",
        key,
        "-out",
        cert,
      ]),
      { stdio: "ignore" },
    );
    let answered = 0;
    const server = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (req, res) => {
      answered += 1;
      res.writeHead(200, { "content-type": "application/json", "access-control-allow-origin": "*" });
      res.end("{}");
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    const session = await openWindow(driver);
    try {
      await session.type("#serverUrl", `https://127.0.0.1:${server.address().port}`);
      await session.click("#tabList");
      await writeStatus(session, "");
      await session.click("#syncPackagesBtn");
      const status = await session.waitForStatus((s) => s.startsWith("Sync error: "), "the sync to fail");
      assert.match(status, /certificate of https:\/\/127\.0\.0\.1:\d+ is not trusted by this system/);
      assert.equal(answered, 0, "a request reached the untrusted server");
    } finally {
      await session.end();
      server.closeAllConnections();
      await new Promise((r) => server.close(r));
      removeDir(folder);
    }
  });
});

// A certificate for 127.0.0.1 made for the test, its own authority.
function makeCertificate(folder) {
  const key = path.join(folder, "key.pem");
  const cert = path.join(folder, "cert.pem");
  execFileSync(
    "openssl",
    ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1"].concat([
      "-addext",
      "subjectAltName=IP:127.0.0.1",
      "-keyout",
      key,
      "-out",
      cert,
    ]),
    { stdio: "ignore" },
  );
  return { key, cert };
}

describe("the window and the reference server with tokens over HTTPS", () => {
  let folder;
  let server;
  let driver;
  let dataHome;
  let secret;
  let readerSecret;

  before(async () => {
    folder = tempDir("stowbench-e2e-tls-");
    const tls = makeCertificate(folder);
    server = await startServer({ tokens: { desk: "read,upload,sync,delete", reader: "read" }, tls });
    secret = server.tokens.desk;
    readerSecret = server.tokens.reader;
    assert.match(secret, /^stwb_\S+$/, "token add prints the secret alone");
    dataHome = tempDir("stowbench-e2e-home-");
    // The window trusts the test's certificate through its test-only
    // authorities file; the desktop's own trust stays as it is.
    driver = await startDriver(dataHome, {
      XDG_CONFIG_HOME: path.join(dataHome, "config"),
      STOWBENCH_CA_FILE: tls.cert,
    });
  });

  after(async () => {
    await driver?.stop();
    await server?.stop();
    removeDir(dataHome);
    removeDir(folder);
  });

  async function upload(session) {
    await writeStatus(session, "");
    await session.click("#uploadBtn");
    return session.waitForStatus((s) => s.startsWith("Upload "), "the upload to end");
  }

  async function sync(session) {
    await session.click("#tabList");
    await writeStatus(session, "");
    await session.click("#syncPackagesBtn");
    return session.waitForStatus((s) => s.startsWith("Sync "), "the sync to end");
  }

  async function saveToken(session, token) {
    await session.click("#tabUpload");
    await session.type("#serverToken", token);
    await session.click("#saveTokenBtn");
    await waitForNote(session, "A token is saved for this server.");
  }

  test("works with a saved token, and shows the server's 401 and 403 as they come", async () => {
    // The server's own refusals, as the page must show them.
    const missing = await server.request("/packages/sync", { method: "POST" });
    const narrow = await server.request("/packages/sync", { method: "POST", token: readerSecret });
    assert.deepEqual([missing.status, narrow.status], [401, 403]);
    const reason = (answer) => JSON.parse(answer.body).error;

    const session = await openWindow(driver);
    try {
      await session.type("#serverUrl", server.url);
      await session.click("#saveServerUrl");
      await waitForNote(session, "No token is saved for this server.");
      assert.equal(
        await sync(session),
        `Sync failed (401): ${missing.body}\nThe server says: ${reason(missing)}`,
        "without a token",
      );
      await waitForNote(session, `The server needs a token (401): ${reason(missing)}`);

      await saveToken(session, secret);
      await session.script(
        'const os = document.getElementById("os"); os.value = "windows"; os.dispatchEvent(new Event("change"));',
      );
      await session.type("#package", "guarded");
      await session.type("#version", "1");
      const dropped = Buffer.from("sent by the window over TLS\n");
      const file = path.join(dataHome, "guarded.zip");
      fs.writeFileSync(file, dropped);
      await dropFile(session, file);
      assertStored(server.root, await upload(session), "guarded.zip", dropped);
      // Chosen by the test driver, so unseen by the window: handed over by the page, sent by the shell.
      await session.type("#version", "2");
      const picked = path.join(dataHome, "guarded-page.zip");
      fs.writeFileSync(picked, "sent by the page over TLS\n");
      await session.chooseFile("#packageFileInput", picked);
      assertStored(server.root, await upload(session), "guarded-page.zip", fs.readFileSync(picked));

      // The filters that followed the uploads offer the package; its list loads.
      await session.click("#tabList");
      await waitFor("the filters to offer the package", async () =>
        session.script(
          'return [...document.getElementById("listPackage").options].some((o) => o.value === "guarded");',
        ),
      );
      await session.script(
        'const p = document.getElementById("listPackage"); p.value = "guarded"; p.dispatchEvent(new Event("change"));',
      );
      await session.waitForStatus((s) => s === "Loaded 2 package records.", "the list to load");
      assert.match(await sync(session), /^Sync completed\./);

      await session.click("#tabUpload");
      await session.click("#forgetTokenBtn");
      await waitForNote(session, "No token is saved for this server.");
      assert.equal(await sync(session), `Sync failed (401): ${missing.body}\nThe server says: ${reason(missing)}`);
      await waitForNote(session, `The server needs a token (401): ${reason(missing)}`);

      await saveToken(session, readerSecret);
      assert.equal(await sync(session), `Sync failed (403): ${narrow.body}\nThe server says: ${reason(narrow)}`);
      await waitForNote(session, `This token may not sync: ${reason(narrow)}`);
      await session.click("#tabUpload");
      await session.click("#forgetTokenBtn");
      await waitForNote(session, "No token is saved for this server.");

      // A body the shell never opened is refused, and the window carries on.
      const refusals = await session.script(
        `
        const ask = async (handler, message) =>
          JSON.parse(await window.webkit.messageHandlers[handler].postMessage(JSON.stringify(message)));
        const file = { name: "a.zip", size: 1, lastModified: 0, type: "" };
        return [
          await ask("stowbenchServer", { action: "body-part", id: 0, data: "AA==" }),
          await ask("stowbenchUpload", { action: "start", url: arguments[0] + "/packages/upload", os: "windows",
            package: "p", version: "1", distro: "", release: "", file, body: 99 }),
        ];`,
        server.url,
      );
      assert.deepEqual(
        refusals.map((reply) => [reply.outcome, reply.message]),
        [
          ["error", "no request body 0 is open"],
          ["error", "no request body 99 is open"],
        ],
      );
      assert.equal(await sync(session), `Sync failed (401): ${missing.body}\nThe server says: ${reason(missing)}`);

      assert.equal(
        await pageHolds(session, secret, readerSecret),
        false,
        "the page's storage or document holds a token",
      );
    } finally {
      await session.end();
    }
    assert.deepEqual(filesHolding(dataHome, secret, readerSecret), [], "files of the program hold a token");
    assert.ok(!server.log().includes(secret) && !server.log().includes(readerSecret), "the server's log holds a token");
  });
});

describe("the stowbench command and the window share the keyring", () => {
  let server;
  let driver;
  let dataHome;
  let secret;

  before(async () => {
    server = await startServer({ tokens: { desk: "read,upload,sync,delete" } });
    secret = server.tokens.desk;
    dataHome = tempDir("stowbench-e2e-home-");
    driver = await startDriver(dataHome, { XDG_CONFIG_HOME: path.join(dataHome, "config") });
  });

  after(async () => {
    await driver?.stop();
    await server?.stop();
    removeDir(dataHome);
  });

  // The built command in this test's D-Bus session, so it asks the keyring
  // the window saves into; never with a token of its own.
  function stowbench(subcommand, ...args) {
    const { STOWBENCH_TOKEN, STOWBENCH_SERVER, ...env } = process.env;
    const words = [subcommand, "--server", server.url, ...args];
    const run = spawnSync(commandPath(), words, { env, encoding: "utf8", timeout: 60000 });
    assert.ok(!`${run.stdout}${run.stderr}`.includes(secret), "the command printed the token");
    return run;
  }

  test("a token saved in the window is the command's, and forgotten there it is gone for the command too", async () => {
    const version = spawnSync(commandPath(), ["--version"], { encoding: "utf8" });
    assert.match(version.stdout, /^stowbench /, "STOWBENCH_CLI names the stowbench command");
    const file = path.join(dataHome, "shared.zip");
    fs.writeFileSync(file, "sent by the command with the window's token\n");
    const upload = () => stowbench("upload", "--os", "windows", "--package", "shared", "--version", "1", file);
    const list = () => stowbench("list", "--os", "windows", "--package", "shared", "--json");

    const refused = list();
    assert.equal(refused.status, 3, `before the window saved a token: ${refused.stderr}`);
    assert.match(refused.stderr, /the server answered 401/);
    assert.equal(upload().status, 3);

    const session = await openWindow(driver);
    try {
      await session.type("#serverUrl", server.url);
      await session.click("#saveServerUrl");
      // The filters the page asks for at once may already have met the 401.
      await waitFor("the token note to say no token is saved", async () =>
        /^(No token is saved for this server\.|The server needs a token \(401\): )/.test(await tokenNote(session)),
      );
      await session.type("#serverToken", secret);
      await session.click("#saveTokenBtn");
      await waitForNote(session, "A token is saved for this server.");

      const uploaded = upload();
      assert.equal(uploaded.status, 0, uploaded.stderr);
      const stored = path.join(server.root, "windows", "shared", "1", "shared.zip");
      assert.ok(fs.readFileSync(stored).equals(fs.readFileSync(file)), "the command's upload is stored byte for byte");
      const listed = list();
      assert.equal(listed.status, 0, listed.stderr);
      assert.deepEqual(
        JSON.parse(listed.stdout).map((r) => [r.package, r.version, r.filename]),
        [["shared", "1", "shared.zip"]],
      );

      await session.click("#forgetTokenBtn");
      await waitForNote(session, "No token is saved for this server.");
      const forgotten = list();
      assert.equal(forgotten.status, 3, `after Forget Token: ${forgotten.stderr}`);
      assert.match(forgotten.stderr, /the server answered 401/);
    } finally {
      await session.end();
    }
  });
});
