// A small recording proxy: logs the wall-clock arrival time of every request
// ("<epoch ms> <method> <target>") and forwards it to the upstream server,
// so the benchmark can see when a page made its start-up request without
// touching the program under test. Only Host names the upstream, since the
// reference server refuses a Host that is not its own.
//
//   recorder.js UPSTREAM_PORT PORT_FILE LOG_FILE [--without-pages] [--answers]
//
// --without-pages: the list request loses `limit`, `after` and `sort`, so
// the server sends its whole list, as a server without pages answers a page
// that asks for one.
// --answers: also logs when the last byte of each answer was handed on
// ("<epoch ms> answered <status> <method> <target>").
"use strict";
const http = require("http");
const fs = require("fs");

const [upstreamPort, portFile, logFile, ...flags] = process.argv.slice(2);
const known = ["--without-pages", "--answers"];
if (!upstreamPort || !portFile || !logFile || flags.some((flag) => !known.includes(flag))) {
  console.error(`usage: recorder.js UPSTREAM_PORT PORT_FILE LOG_FILE [${known.join("] [")}]`);
  process.exit(2);
}
const withoutPages = flags.includes("--without-pages");
const logAnswers = flags.includes("--answers");
const log = fs.openSync(logFile, "a");
const now = () => (performance.timeOrigin + performance.now()).toFixed(3);

function upstreamTarget(target) {
  const url = new URL(target, "http://upstream");
  if (!withoutPages || url.pathname !== "/packages") return target;
  for (const name of ["limit", "after", "sort"]) url.searchParams.delete(name);
  return url.pathname + url.search;
}

const server = http.createServer((req, res) => {
  fs.writeSync(log, `${now()} ${req.method} ${req.url}\n`);
  if (logAnswers) {
    res.on("finish", () => fs.writeSync(log, `${now()} answered ${res.statusCode} ${req.method} ${req.url}\n`));
  }
  const upstream = http.request(
    {
      host: "127.0.0.1",
      port: Number(upstreamPort),
      method: req.method,
      path: upstreamTarget(req.url),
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
