// Slow-client load: SLOW connections each send a request head one byte per
// second, never finishing it, while a normal list request and a 1 MiB upload
// are timed every two seconds for SECONDS. Prints a Markdown table: latency
// of the normal requests (answered / sent, median and max), and when the
// server dropped the slow connections (seconds after each one opened).
"use strict";
const http = require("http");
const net = require("net");
const crypto = require("crypto");

const [base, slowText, secondsText] = process.argv.slice(2);
if (!base || !slowText || !secondsText) {
  console.error("usage: slow_clients.js BASE_URL SLOW_CONNECTIONS SECONDS");
  process.exit(2);
}
const url = new URL(base);
const slowCount = Number(slowText),
  seconds = Number(secondsText);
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

const content = crypto.randomBytes(1 << 20);
const checksum = crypto.createHash("sha256").update(content).digest("hex") + "  slow.bin\n";
function upload(version) {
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
  return timed({ method: "POST", path: "/packages/upload", headers }, data, 201);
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
  process.exit(0);
})();
