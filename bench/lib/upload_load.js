// Upload load client: sends COUNT uploads of one file (each under its own
// version) with CONCURRENCY requests in flight, as the page's multipart
// form, and prints "<uploads per second> <seconds> <failures>". BASE_URL
// may list several servers, separated by commas: the clients take turns.
"use strict";
const http = require("http");
const fs = require("fs");
const path = require("path");
const crypto = require("crypto");

const [base, concurrencyText, countText, file, tag] = process.argv.slice(2);
if (!base || !concurrencyText || !countText || !file) {
  console.error("usage: upload_load.js BASE_URL CONCURRENCY COUNT FILE [TAG]");
  process.exit(2);
}
const concurrency = Number(concurrencyText),
  count = Number(countText);
const content = fs.readFileSync(file);
const name = path.basename(file);
const checksum = Buffer.from(crypto.createHash("sha256").update(content).digest("hex") + "  " + name + "\n");
const targets = base.split(",").map((url) => new URL("/packages/upload", url));
const agent = new http.Agent({ keepAlive: false, maxSockets: concurrency });

function body(version) {
  const boundary = "----stowbenchload" + crypto.randomBytes(8).toString("hex");
  const text = (field, value) => `--${boundary}\r\nContent-Disposition: form-data; name="${field}"\r\n\r\n${value}\r\n`;
  const head = (field, filename, type) =>
    `--${boundary}\r\nContent-Disposition: form-data; name="${field}"; filename="${filename}"\r\nContent-Type: ${type}\r\n\r\n`;
  const parts = [
    text("os", "linux"),
    text("package", "bench-load"),
    text("version", version),
    head("file", name, "application/octet-stream"),
    content,
    "\r\n",
    head("checksum_file", name + ".checksum", "text/plain"),
    checksum,
    "\r\n",
    text("filename", name),
    text("checksum_filename", name + ".checksum"),
    text("distro", "debian"),
    text("release", "12"),
    `--${boundary}--\r\n`,
  ];
  return { boundary, data: Buffer.concat(parts.map((p) => (Buffer.isBuffer(p) ? p : Buffer.from(p)))) };
}

function upload(version, target) {
  const { boundary, data } = body(version);
  return new Promise((resolve) => {
    const req = http.request(
      target,
      {
        method: "POST",
        agent,
        headers: { "Content-Type": `multipart/form-data; boundary=${boundary}`, "Content-Length": data.length },
      },
      (res) => {
        res.resume();
        res.on("end", () => resolve(res.statusCode === 201));
      },
    );
    req.on("error", () => resolve(false));
    req.end(data);
  });
}

(async () => {
  let next = 0,
    failures = 0;
  const start = process.hrtime.bigint();
  const worker = async (client) => {
    while (next < count) {
      const i = next++;
      if (!(await upload(`${tag || "v"}.${i}`, targets[client % targets.length]))) failures++;
    }
  };
  await Promise.all(Array.from({ length: concurrency }, (_, client) => worker(client)));
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(`${(count / seconds).toFixed(1)} ${seconds.toFixed(3)} ${failures}`);
})();
