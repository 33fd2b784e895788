"use strict";
// The pieces every end-to-end test needs: the real reference server on a free
// loopback port with a temporary root, a throwaway data home for the window,
// and WebKitWebDriver on the Xvfb display the test command provides.
const assert = require("node:assert/strict");
const { spawn, execFileSync } = require("node:child_process");
const http = require("node:http");
const https = require("node:https");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Driver, waitFor, freePort } = require("./webdriver");

function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this suite through ctest`);
  return value;
}

const programPath = () => requiredEnv("STOWBENCH_UI_AUTOMATION");
const shippedProgramPath = () => requiredEnv("STOWBENCH_UI");
const serverPath = () => requiredEnv("STOWBENCH_SERVER");
// The stowbench command, run beside the window.
const commandPath = () => requiredEnv("STOWBENCH_CLI");

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// The web view's helper processes may still be writing caches for a moment
// after the window closed.
function removeDir(dir) {
  if (dir) fs.rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}

// With `tokens` ({ name: "read,upload" }) the server wants a token on every
// request; each is made with the server's own command into a file outside
// the root, and its secret is kept in memory only (`server.tokens[name]`).
// With `tls` ({ cert, key }: PEM files) it speaks HTTPS, and `tls.cert` is
// the authority the test trusts.
async function startServer({ allowOrigins = [], maxUploadBytes, tokens = {}, tls } = {}) {
  const root = tempDir("stowbench-e2e-root-");
  const port = await freePort();
  const args = ["--root", root, "--listen", `127.0.0.1:${port}`];
  for (const origin of allowOrigins) args.push("--allow-origin", origin);
  if (maxUploadBytes !== undefined) args.push("--max-upload-bytes", String(maxUploadBytes));
  const secrets = {};
  const tokenDir = Object.keys(tokens).length > 0 ? tempDir("stowbench-e2e-tokens-") : null;
  if (tokenDir !== null) {
    const file = path.join(tokenDir, "tokens");
    for (const [name, scopes] of Object.entries(tokens)) {
      const made = execFileSync(serverPath(), ["token", "add", name, "--scopes", scopes, "--tokens", file], {
        stdio: ["ignore", "pipe", "pipe"],
      });
      secrets[name] = made.toString().trim();
    }
    args.push("--tokens", file);
  }
  if (tls !== undefined) args.push("--tls-cert", tls.cert, "--tls-key", tls.key);
  const child = spawn(serverPath(), args, { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => {
    stderr += d;
  });
  const url = `${tls === undefined ? "http" : "https"}://127.0.0.1:${port}`;
  const ca = tls === undefined ? undefined : fs.readFileSync(tls.cert);
  await waitFor("the reference server to answer", async () => {
    if (child.exitCode !== null) throw new Error(`server exited ${child.exitCode}: ${stderr}`);
    try {
      // Without a token, a server that wants one answers 401.
      const { status } = await requestServer(`${url}/packages/filters?`, { ca });
      return status === (tokenDir === null ? 200 : 401);
    } catch (error) {
      return false;
    }
  });
  return {
    root,
    url,
    tokens: secrets,
    // What the server answers `path` (from "/"), as { status, body }.
    request: (path, options = {}) => requestServer(url + path, { ca, ...options }),
    // Everything the server wrote to its log so far.
    log: () => stderr,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        await exited;
      }
      removeDir(root);
      removeDir(tokenDir);
    },
  };
}

// One request by the test itself, over http or https (trusting `ca`), with
// `token` when given: { status, body }.
function requestServer(url, { ca, token, method = "GET" } = {}) {
  const transport = url.startsWith("https:") ? https : http;
  const headers = token === undefined ? {} : { authorization: `Bearer ${token}` };
  return new Promise((resolve, reject) => {
    const req = transport.request(url, { method, headers, ca }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString("utf8") }));
    });
    req.on("error", reject);
    req.end();
  });
}

// Stands in for a misconfigured server: passes every request on to the real
// one and strips the cross-origin headers from its answers.
async function startHeaderStrippingProxy(targetUrl) {
  const target = new URL(targetUrl);
  const proxy = http.createServer((req, res) => {
    const upstream = http.request(
      {
        host: target.hostname,
        port: target.port,
        method: req.method,
        path: req.url,
        // The server answers only to its own name.
        headers: { ...req.headers, host: target.host },
      },
      (answer) => {
        const headers = { ...answer.headers };
        for (const name of Object.keys(headers)) {
          if (name.startsWith("access-control-")) delete headers[name];
        }
        res.writeHead(answer.statusCode, headers);
        answer.pipe(res);
      },
    );
    upstream.on("error", (err) => res.destroy(err));
    req.pipe(upstream);
  });
  await new Promise((r) => proxy.listen(0, "127.0.0.1", r));
  return {
    url: `http://127.0.0.1:${proxy.address().port}`,
    stop: () => new Promise((r) => proxy.close(r)),
  };
}

// Passes requests on to the real server and records each one (method, path,
// headers, body). With bytesPerSecond it forwards request bodies at that
// rate, so that an upload stays in flight long enough to act on it.
async function startRecordingProxy(targetUrl, { bytesPerSecond = 0 } = {}) {
  const target = new URL(targetUrl);
  const requests = [];
  const proxy = http.createServer((req, res) => {
    const record = { method: req.method, path: req.url, headers: req.headers, chunks: [], ended: false };
    requests.push(record);
    // Node answers "Expect: 100-continue" itself; the server must not wait
    // for a second one.
    const { expect, ...headers } = { ...req.headers, host: target.host };
    const upstream = http.request(
      { host: target.hostname, port: target.port, method: req.method, path: req.url, headers },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      },
    );
    upstream.on("error", (err) => res.destroy(err));
    req.on("data", (chunk) => {
      record.chunks.push(chunk);
      if (!upstream.write(chunk) || bytesPerSecond > 0) {
        req.pause();
        const delay = bytesPerSecond > 0 ? (chunk.length * 1000) / bytesPerSecond : 0;
        setTimeout(() => req.resume(), delay);
      }
    });
    req.on("end", () => {
      record.ended = true;
      upstream.end();
    });
    // A client that gives up takes the server's side of the request with it.
    req.on("aborted", () => upstream.destroy());
    res.on("close", () => {
      if (!record.ended) upstream.destroy();
    });
  });
  await new Promise((r) => proxy.listen(0, "127.0.0.1", r));
  return {
    url: `http://127.0.0.1:${proxy.address().port}`,
    requests: () => requests.map((r) => ({ method: r.method, path: r.path, headers: r.headers })),
    uploads: () =>
      requests
        .filter((r) => r.method === "POST")
        .map((r) => ({ headers: r.headers, body: Buffer.concat(r.chunks), ended: r.ended })),
    stop: () =>
      new Promise((r) => {
        proxy.closeAllConnections();
        proxy.close(r);
      }),
  };
}

// The window's environment with its own data home, so saved endpoints never
// leak between tests or into the developer's profile. The program reads one
// setting for tests alone, passed in `extraEnv`:
// STOWBENCH_QUEUE_NOTICE_AFTER_SECONDS, how long an upload queue must run
// before its end raises a desktop notification (whole seconds; 30 without
// it), so that a test need not run a queue for half a minute.
function windowEnv(dataHome, extraEnv = {}) {
  return {
    ...process.env,
    ...extraEnv,
    XDG_DATA_HOME: dataHome,
    XDG_CACHE_HOME: path.join(dataHome, "cache"),
    // The GL shader cache would outlive the window by a moment and race the
    // clean-up of the data home.
    MESA_SHADER_CACHE_DISABLE: "true",
  };
}

async function startDriver(dataHome, extraEnv = {}) {
  return Driver.start(windowEnv(dataHome, extraEnv));
}

// The program as shipped, started as a user starts it: no test driver, so
// the window's own file picker answers the page.
function startProgram(dataHome) {
  // The file picker keeps its settings in memory: nothing reaches the
  // desktop's settings store, and no complaint that there is none.
  const env = windowEnv(dataHome, { XDG_CONFIG_HOME: path.join(dataHome, "config"), GSETTINGS_BACKEND: "memory" });
  // Its complaints belong in the test's output, and in the failure when it
  // ends before its window shows.
  const child = spawn(shippedProgramPath(), [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let complaints = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (d) => {
    complaints += d;
    process.stderr.write(d);
  });
  let ended = null;
  child.once("exit", (code, signal) => {
    ended = `the program ended with ${signal ?? `status ${code}`}${complaints ? `: ${complaints.trim()}` : ""}`;
  });
  return {
    stop: () => stopChild(child),
    // Why the program is no longer running, or null while it runs.
    ended: () => ended,
  };
}

// WebKitWebDriver starts the program itself; a wrapper records its exit status.
function exitRecordingWrapper(dir) {
  const wrapper = path.join(dir, "program-wrapper.sh");
  const statusFile = path.join(dir, "exit-status");
  // An earlier window's status must not pass for this one's.
  fs.rmSync(statusFile, { force: true });
  fs.writeFileSync(
    wrapper,
    ["#!/bin/sh", `"$STOWBENCH_UI_AUTOMATION" "$@"`, `echo $? > "${statusFile}"`, ""].join("\n"),
    { mode: 0o755 },
  );
  return { wrapper, statusFile };
}

async function openWindow(driver, binary = programPath()) {
  const session = await driver.newSession(binary);
  await session.waitForStatus((s) => s !== "", "the page to finish start-up");
  return session;
}

// Chooses `value` in the drop-down `selectCss` once the page offers it.
async function chooseOption(session, selectCss, value) {
  await waitFor(`option ${value} in ${selectCss}`, () =>
    session.script(
      "return [...document.querySelector(arguments[0]).options].some(o => o.value === arguments[1]);",
      selectCss,
      value,
    ),
  );
  await session.click(`${selectCss} option[value="${value}"]`);
}

// A choice on the list screen starts a filter refresh and a list load; the
// next step waits until the load has reported `expectedStatus`.
async function chooseFilter(session, selectCss, value, expectedStatus) {
  await writeStatus(session, "");
  await chooseOption(session, selectCss, value);
  await session.waitForStatus((s) => s === expectedStatus, `the cascade after choosing ${value}`);
}

// Opens the list screen and walks its cascade to `pkg` (linux, and the
// given distro and release), waiting for `loaded` once the package is chosen.
async function showPackageList(session, { distro = "debian", release = "12", pkg }, loaded) {
  await session.click("#tabList");
  const askForPackage = "Select a package to load package list.";
  await chooseFilter(session, "#listOs", "linux", askForPackage);
  await chooseFilter(session, "#listDistro", distro, askForPackage);
  await chooseFilter(session, "#listRelease", release, askForPackage);
  await chooseFilter(session, "#listPackage", pkg, loaded);
}

// Opens a window of its own (a fresh data home, `env` added to the
// program's environment, `binary(dataHome)` in place of the program when
// given), runs `check(session, dataHome)` and cleans up whatever happens.
async function withWindow(env, check, binary) {
  const dataHome = tempDir("stowbench-e2e-home-");
  const driver = await startDriver(dataHome, env);
  try {
    const session = await openWindow(driver, binary?.(dataHome));
    try {
      await check(session, dataHome);
    } finally {
      await session.end();
    }
  } finally {
    await driver.stop();
    removeDir(dataHome);
  }
}

// A test fixture step: writes the status block straight through the DOM, so a
// later message can be told from an earlier one. It calls nothing of the page.
function writeStatus(session, text) {
  return session.script('document.getElementById("status").textContent = arguments[0];', text);
}

// That the status reports a stored upload, and the server holds `content`
// as `name` with a checksum file that sha256sum accepts; returns the record.
function assertStored(root, status, name, content) {
  assert.match(status, /^Upload succeeded:\n/);
  const record = JSON.parse(status.slice("Upload succeeded:\n".length));
  const stored = path.join(root, record.stored_path);
  assert.ok(fs.readFileSync(stored).equals(content), `${name} stored byte for byte`);
  execFileSync("sha256sum", ["-c", `${name}.checksum`], { cwd: path.dirname(stored), stdio: "pipe" });
  return record;
}

// A private D-Bus session bus, so that a test's desktop settings reach only
// the window it starts.
async function startSessionBus() {
  // Its complaint that it may not raise its file limit is no failure.
  const child = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve(out.trim());
    });
    child.once("exit", (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  return { address, stop: () => stopChild(child) };
}

function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const exited = new Promise((r) => child.once("exit", r));
  child.kill("SIGTERM");
  return exited;
}

// The desktop's settings portal on that bus, preferring `scheme` (0 none,
// 1 dark, 2 light); change(scheme) announces a new preference.
async function startFakePortal(busAddress, scheme) {
  const child = spawn(requiredEnv("STOWBENCH_FAKE_PORTAL"), [String(scheme)], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = [];
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (d) => {
    lines.push(...d.split("\n").filter(Boolean));
  });
  const nextLine = (expected) =>
    waitFor(`the fake portal to say ${expected}`, async () => {
      const index = lines.indexOf(expected);
      if (index < 0) return false;
      lines.splice(index, 1);
      return true;
    });
  await nextLine("ready");
  return {
    async change(newScheme) {
      child.stdin.write(`${newScheme}\n`);
      await nextLine("changed");
    },
    stop: () => stopChild(child),
  };
}

module.exports = {
  commandPath,
  writeStatus,
  assertStored,
  startSessionBus,
  startFakePortal,
  startServer,
  startHeaderStrippingProxy,
  startRecordingProxy,
  startDriver,
  startProgram,
  openWindow,
  withWindow,
  chooseOption,
  chooseFilter,
  showPackageList,
  tempDir,
  removeDir,
  waitFor,
  freePort,
  exitRecordingWrapper,
};
