// Slow-client load: SLOW connections each send a request head one byte per
// second, never finishing it, while a normal list request and a 1 MiB upload
// are timed every two seconds for SECONDS. Prints a Markdown table: latency
// of the normal requests (answered / sent, median and max), and when the
// server dropped the slow connections (seconds after each one opened).
//
// With STALLED and ROOT (the server's repository folder), then STALLED
// uploads each send a whole head and the first part of their body, past the
// start of the package file, and go silent. Prints when the server dropped
// each (seconds after its last byte; the server allows a body 60 s of
// silence) and how many unfinished-upload files (.part) its incoming folder
// held during the silence and after the drops.
"use strict";
const http = require("http");
const net = require("net");
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");

const [base, slowText, secondsText, stalledText = "0", root] = process.argv.slice(2);
if (!base || !slowText || !secondsText || (Number(stalledText) > 0 && !root)) {
  console.error("usage: slow_clients.js BASE_URL SLOW_CONNECTIONS SECONDS [STALLED_UPLOADS ROOT]");
  process.exit(2);
}
const url = new URL(base);
const slowCount = Number(slowText),
  seconds = Number(secondsText),
  stalledCount = Number(stalledText);
const now = () => Number(process.hrtime.bigint()) / 1e6;

function trickler() {
  const record = { opened: now(), dropped: null };
  const socket = net.connect(Number(url.port), url.hostname);
  const head = `GET /packages/filters? HTTP/1.1\r\nHost: ${url.host}\r\nX-Slow: ` + "a".repeat(100000);
  let at = 0;
  const timer = setInterval(() => socket.write(head[at++]), 1000);
  socket.on("error", () => {});
  socket.on("close", () => {
    clearInterval(timer);
    record.dropped = now();
  });
  record.stop = () => {
    clearInterval(timer);
    socket.destroy();
  };
  return record;
}

// Resolves with the latency in ms, or null when no answer of `status` came
// within the bound.
function timed(options, body, status) {
  const start = now();
  return new Promise((resolve) => {
    const req = http.request({ host: url.hostname, port: url.port, agent: false, ...options }, (res) => {
      res.resume();
      res.on("end", () => resolve(res.statusCode === status ? now() - start : null));
    });
    req.setTimeout(seconds * 1000, () => req.destroy());
    req.on("error", () => resolve(null));
    req.end(body);
  });
}

// The request a user's upload of `content` as slow.bin makes: its header
// fields and its multipart body.
function uploadRequest(version, content) {
  const checksum = crypto.createHash("sha256").update(content).digest("hex") + "  slow.bin\n";
  const boundary = "----stowbenchslow" + crypto.randomBytes(8).toString("hex");
  const text = (name, value) => `--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`;
  const file = (name, filename) =>
    `--${boundary}\r\nContent-Disposition: form-data; name="${name}"; filename="${filename}"\r\n` +
    "Content-Type: application/octet-stream\r\n\r\n";
  const parts = [text("os", "windows"), text("package", "bench-slow"), text("version", version)];
  parts.push(file("file", "slow.bin"), content, "\r\n", file("checksum_file", "slow.bin.checksum"), checksum, "\r\n");
  parts.push(text("filename", "slow.bin"), text("checksum_filename", "slow.bin.checksum"), `--${boundary}--\r\n`);
  const data = Buffer.concat(parts.map((p) => (Buffer.isBuffer(p) ? p : Buffer.from(p))));
  const headers = { "Content-Type": `multipart/form-data; boundary=${boundary}`, "Content-Length": data.length };
  return { headers, data };
}

const content = crypto.randomBytes(1 << 20);
function upload(version) {
  const { headers, data } = uploadRequest(version, content);
  return timed({ method: "POST", path: "/packages/upload", headers }, data, 201);
}

// The server allows a body 60 s of silence; a drop is awaited up to 15 s
// longer.
const STALL_LIMIT_MS = 60000;
const STALL_BOUND_MS = STALL_LIMIT_MS + 15000;
// Two of the server's 256 KiB reads and a part of a third: enough that the
// package file has begun on disk.
const STALL_SENT_BYTES = 640 * 1024;

// An upload of 2 MiB that sends its head and STALL_SENT_BYTES of its body,
// then nothing; it records when its last byte left and when the server
// ended the connection, and what it answered, if anything.
function stalledUpload(index) {
  const { headers, data } = uploadRequest(`stalled-${index}`, crypto.randomBytes(2 << 20));
  const record = { total: data.length, lastByte: null, dropped: null, answer: "" };
  const socket = net.connect(Number(url.port), url.hostname);
  const fields = Object.entries(headers).map(([name, value]) => `${name}: ${value}\r\n`);
  socket.write(`POST /packages/upload HTTP/1.1\r\nHost: ${url.host}\r\n${fields.join("")}\r\n`);
  socket.write(data.subarray(0, STALL_SENT_BYTES), () => {
    record.lastByte = now();
  });
  socket.on("data", (d) => {
    record.answer += d.toString("latin1");
  });
  const ended = () => {
    record.dropped ??= now();
  };
  socket.on("end", ended);
  socket.on("close", ended);
  socket.on("error", () => {});
  record.stop = () => socket.destroy();
  return record;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitUntil(done, limitMs) {
  for (const end = now() + limitMs; !done() && now() < end;) await sleep(50);
  return done();
}

function partFiles(repository) {
  try {
    return fs.readdirSync(path.join(repository, ".stowbench", "incoming")).filter((n) => n.endsWith(".part")).length;
  } catch (err) {
    if (err.code === "ENOENT") return 0;
    throw err;
  }
}

async function stallBodies(count, repository) {
  const stalled = Array.from({ length: count }, (_, i) => stalledUpload(i));
  if (!(await waitUntil(() => stalled.every((s) => s.lastByte !== null), 10000))) {
    throw new Error("the stalled uploads could not send their first bytes within 10 s");
  }
  // Let the server take the bytes in before looking at its folder.
  await sleep(2000);
  const held = partFiles(repository);
  const lastByte = Math.max(...stalled.map((s) => s.lastByte));
  await waitUntil(() => stalled.every((s) => s.dropped !== null), lastByte + STALL_BOUND_MS - now());
  // The server discards an unfinished upload's file once the connection is gone.
  await waitUntil(() => partFiles(repository) === 0, 5000);
  const left = partFiles(repository);
  stalled.forEach((s) => s.stop());

  console.log();
  console.log(`| Stalled upload | body bytes sent | dropped after the last byte, s | the server's answer |`);
  console.log("|---|---:|---:|---|");
  stalled.forEach((s, i) => {
    const after =
      s.dropped === null ? `not within ${STALL_BOUND_MS / 1000}` : ((s.dropped - s.lastByte) / 1000).toFixed(1);
    const answer = s.answer === "" ? "none, connection closed" : s.answer.split("\r\n")[0];
    console.log(`| ${i + 1} | ${STALL_SENT_BYTES} of ${s.total} | ${after} | ${answer} |`);
  });
  console.log();
  console.log(
    `Unfinished-upload files (.part) in the incoming folder: ${held} while the bodies were silent, ${left} after the drops.`,
  );
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
};
const row = (what, values, sent) => {
  const got = values.filter((v) => v !== null);
  const fmt = (v) => (Number.isNaN(v) ? "-" : v.toFixed(0));
  console.log(
    `| ${what} | ${got.length} / ${sent} | ${fmt(median(got))} | ${fmt(got.length ? Math.max(...got) : NaN)} |`,
  );
};

(async () => {
  const slow = Array.from({ length: slowCount }, trickler);
  const lists = [],
    uploads = [];
  const end = now() + seconds * 1000;
  for (let round = 0; now() < end; round++) {
    const started = now();
    const [list, stored] = await Promise.all([
      timed({ method: "GET", path: "/packages?os=&package=bench-slow" }, undefined, 200),
      upload(`r${round}`),
    ]);
    lists.push(list);
    uploads.push(stored);
    await new Promise((r) => setTimeout(r, Math.max(0, 2000 - (now() - started))));
  }
  const drops = slow.filter((s) => s.dropped !== null).map((s) => (s.dropped - s.opened) / 1000);
  slow.forEach((s) => s.stop());
  console.log(`| Request, with ${slowCount} slow connections for ${seconds} s | answered | median ms | max ms |`);
  console.log("|---|---:|---:|---:|");
  row("list", lists, lists.length);
  row("1 MiB upload", uploads, uploads.length);
  const fmt = (v) => (v === undefined || Number.isNaN(v) ? "-" : v.toFixed(1));
  console.log();
  console.log("| Slow connections | dropped | first drop s | median s | last drop s |");
  console.log("|---|---:|---:|---:|---:|");
  console.log(
    `| ${slowCount} | ${drops.length} | ${fmt(Math.min(...drops))} | ${fmt(median(drops))} | ${fmt(Math.max(...drops))} |`,
  );
  if (stalledCount > 0) await stallBodies(stalledCount, root);
  process.exit(0);
})().catch((err) => {
  console.error(`error: ${err.message}`);
  process.exit(1);
});
