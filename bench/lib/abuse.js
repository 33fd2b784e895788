// One attack on the reference server, with a probe beside it: a GET
// /packages every 100 ms (each on a new connection, answer within 5 s or
// counted as missed) and the server's resident memory sampled every 100 ms
// from /proc. Prints one Markdown table row: the attack, the server's label,
// its RSS when idle, its peak RSS during the attack, the probe's p50 and p99
// latency and how many probes were answered, and its RSS a few seconds
// after the attack ended.
//
//   node abuse.js ATTACK COUNT LABEL BASE_URL SERVER_PID SECONDS [SIZE_MIB]
//
// ATTACK (with COUNT connections, where it says N) is one of:
//   chunk-line N   N connections each send "1;a=" and then SIZE MiB of chunk
//                  extension, a line that never ends
//   trailers       one connection sends the last chunk and then SIZE MiB of
//                  trailer fields that never end
//   syncs          8 syncs at a time, again and again (the repository is
//                  prepared by the caller)
//   trickle N      N uploads send a whole head and then one body byte every
//                  40 s
//   stalled N      N uploads send a head and SIZE MiB of body, then stop
"use strict";
const childProcess = require("child_process");
const http = require("http");
const net = require("net");
const fs = require("fs");

const [attack, count, label, base, pidText, secondsText, sizeText = "0"] = process.argv.slice(2);
if (!attack || !label || !base || !pidText || !secondsText) {
  console.error("usage: abuse.js ATTACK COUNT LABEL BASE_URL SERVER_PID SECONDS [SIZE_MIB]");
  process.exit(2);
}
const url = new URL(base);
const pid = Number(pidText);
const seconds = Number(secondsText);
const sizeMiB = Number(sizeText);
const connections = Number(count);
const now = () => Number(process.hrtime.bigint()) / 1e6;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const origin = "stowbench://localhost";
const boundary = "----StowbenchAbuseBoundary";

function rssKib() {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
    const match = /VmRSS:\s+(\d+)/.exec(status);
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

const mib = (kib) => (kib / 1024).toFixed(0);

// Latency in ms, or null when no 200 came within 5 s.
function probeOnce() {
  const start = now();
  return new Promise((resolve) => {
    const req = http.get(
      {
        host: url.hostname,
        port: url.port,
        path: "/packages?os=&package=tool",
        agent: false,
        headers: { Origin: origin },
      },
      (res) => {
        res.resume();
        res.on("end", () => resolve(res.statusCode === 200 ? now() - start : null));
      },
    );
    req.setTimeout(5000, () => req.destroy());
    req.on("error", () => resolve(null));
  });
}

function percentile(sorted, p) {
  if (sorted.length === 0) return null;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

// A raw connection that writes as fast as the server reads, until `total`
// bytes or the server closes or the attack ends.
function flood(prefix, filler, total, stopAt) {
  return new Promise((resolve) => {
    const socket = net.connect(Number(url.port), url.hostname);
    let sent = 0;
    const piece = Buffer.alloc(1 << 20, filler);
    const pump = () => {
      while (sent < total && now() < stopAt) {
        sent += piece.length;
        if (!socket.write(piece)) return;
      }
      socket.destroy();
    };
    socket.on("connect", () => {
      socket.write(prefix);
      pump();
    });
    socket.on("drain", pump);
    socket.on("error", () => {});
    socket.on("close", () => resolve(sent));
    socket.on("data", () => {});
  });
}

function uploadHead(length) {
  return (
    `POST /packages/upload HTTP/1.1\r\nHost: ${url.host}\r\nOrigin: ${origin}\r\n` +
    `Content-Type: multipart/form-data; boundary=${boundary}\r\nContent-Length: ${length}\r\n\r\n` +
    `--${boundary}\r\nContent-Disposition: form-data; name="os"\r\n\r\nlinux\r\n` +
    `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="x.deb"\r\n` +
    "Content-Type: application/octet-stream\r\n\r\n"
  );
}

// Connections that are opened and then left as they are until the attack
// ends; `feed` sends what each sends and returns a timer to stop, if any.
async function holdMany(n, feed, stopAt) {
  const sockets = [];
  for (let i = 0; i < n; i++) {
    const socket = net.connect(Number(url.port), url.hostname);
    socket.on("error", () => {});
    socket.on("data", () => {});
    socket.on("connect", () => {
      socket.timer = feed(socket);
    });
    sockets.push(socket);
    if (i % 50 === 49) await sleep(10);
  }
  while (now() < stopAt) await sleep(100);
  for (const socket of sockets) {
    clearInterval(socket.timer);
    socket.destroy();
  }
}

function sync() {
  return new Promise((resolve) => {
    const req = http.request(
      {
        host: url.hostname,
        port: url.port,
        path: "/packages/sync",
        method: "POST",
        agent: false,
        headers: { Origin: origin },
      },
      (res) => {
        res.resume();
        res.on("end", resolve);
      },
    );
    req.setTimeout(600000, () => req.destroy());
    req.on("error", resolve);
    req.end();
  });
}

async function runAttack(stopAt) {
  const total = sizeMiB * (1 << 20);
  switch (attack) {
    case "chunk-line": {
      const head =
        uploadHead(0).split("Content-Length: 0\r\n").join("Transfer-Encoding: chunked\r\n").split("\r\n\r\n")[0] +
        "\r\n\r\n";
      await Promise.all(Array.from({ length: connections }, () => flood(head + "1;a=", "a", total, stopAt)));
      break;
    }
    case "trailers": {
      const head =
        uploadHead(0).split("Content-Length: 0\r\n").join("Transfer-Encoding: chunked\r\n").split("\r\n\r\n")[0] +
        "\r\n\r\n";
      await Promise.all(Array.from({ length: connections }, () => flood(head + "0\r\nX-T: ", "a", total, stopAt)));
      break;
    }
    case "syncs": {
      const running = [];
      for (let i = 0; i < 8; i++) {
        running.push(
          (async () => {
            while (now() < stopAt) await sync();
          })(),
        );
      }
      await Promise.all(running);
      break;
    }
    case "trickle":
      await holdMany(
        connections,
        (socket) => {
          socket.write(uploadHead(1 << 20));
          return setInterval(() => socket.write("x"), 40000);
        },
        stopAt,
      );
      break;
    case "stalled": {
      const body = Buffer.alloc(total, "s");
      await holdMany(
        connections,
        (socket) => {
          socket.write(uploadHead(total + (1 << 20)));
          socket.write(body);
          return null;
        },
        stopAt,
      );
      break;
    }
    default:
      throw new Error(`unknown attack ${attack}`);
  }
}

// The probe's side: latencies of the answered probes and the count of
// missed ones, as JSON on standard output.
async function probe() {
  const stopAt = now() + seconds * 1000;
  const latencies = [];
  let missed = 0;
  await sleep(500); // the attack is under way
  while (now() < stopAt) {
    const started = now();
    const latency = await probeOnce();
    if (latency === null) missed++;
    else latencies.push(latency);
    const rest = 100 - (now() - started);
    if (rest > 0) await sleep(rest);
  }
  process.stdout.write(JSON.stringify({ latencies, missed }));
  process.exit(0);
}

async function main() {
  if (attack === "probe") return probe();
  const idle = rssKib();
  let peak = idle;
  const sampler = setInterval(() => {
    peak = Math.max(peak, rssKib());
  }, 100);
  const stopAt = now() + seconds * 1000;
  // The probe runs in a process of its own: the attack keeps this one busy.
  const probing = new Promise((resolve) => {
    let output = "";
    const child = childProcess.fork(__filename, ["probe", "1", label, base, pidText, String(seconds)], {
      stdio: ["ignore", "pipe", "inherit", "ipc"],
    });
    child.stdout.on("data", (data) => (output += data));
    child.on("exit", () => resolve(JSON.parse(output)));
  });
  const [, { latencies, missed }] = await Promise.all([runAttack(stopAt), probing]);
  clearInterval(sampler);
  peak = Math.max(peak, rssKib());
  await sleep(5000);
  const after = rssKib();
  // A missed probe counts as slower than any answered one.
  const sorted = latencies.concat(Array(missed).fill(Infinity)).sort((a, b) => a - b);
  const shown = (ms) => (ms === null ? "–" : ms === Infinity ? "> 5000" : ms.toFixed(1));
  const what = connections > 1 ? `${attack} ×${connections}` : attack;
  console.log(
    `| ${what} | ${label} | ${mib(idle)} | ${mib(peak)} | ${shown(percentile(sorted, 50))} | ` +
      `${shown(percentile(sorted, 99))} | ${latencies.length}/${latencies.length + missed} | ${mib(after)} |`,
  );
  process.exit(0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
