// A small recording proxy: logs the wall-clock arrival time of every request
// ("<epoch ms> <method> <target>") and forwards it unchanged to the upstream
// server, so the benchmark can see when a page made its start-up request
// without touching the program under test. Only Host names the upstream,
// since the reference server refuses a Host that is not its own.
"use strict";
const http = require("http");
const fs = require("fs");

const [upstreamPort, portFile, logFile] = process.argv.slice(2);
if (!upstreamPort || !portFile || !logFile) {
  console.error("usage: recorder.js UPSTREAM_PORT PORT_FILE LOG_FILE");
  process.exit(2);
}
const log = fs.openSync(logFile, "a");
const now = () => (performance.timeOrigin + performance.now()).toFixed(3);

const server = http.createServer((req, res) => {
  fs.writeSync(log, `${now()} ${req.method} ${req.url}\n`);
  const upstream = http.request(
    {
      host: "127.0.0.1",
      port: Number(upstreamPort),
      method: req.method,
      path: req.url,
      headers: { ...req.headers, host: `127.0.0.1:${upstreamPort}` },
    },
    (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    },
  );
  upstream.on("error", (error) => {
    res.writeHead(502, { "Content-Type": "text/plain" });
    res.end(`recorder: upstream failed: ${error.message}\n`);
  });
  req.pipe(upstream);
});
server.listen(0, "127.0.0.1", () => fs.writeFileSync(portFile, String(server.address().port)));
