// The page's table fill in Chromium: a whole-list answer of N records (what
// a server without pages sends) and a first page of 200, from the press of
// "Load Packages" to the rows on screen, with the longest stall of the
// page's script thread meanwhile (what a key press would wait for). The
// page of another revision (the baseline) runs beside it in the same run.
//
// usage: list_fill.js CURRENT_FRONTEND BASELINE_FRONTEND RECORDS BASELINE_RECORDS RUNS
"use strict";
const http = require("http");
const fs = require("fs");
const path = require("path");
const { chromium } = require(path.join(__dirname, "..", "..", "node_modules", "playwright-core"));

const [currentDir, baselineDir, recordsText, baselineRecordsText, runsText] = process.argv.slice(2);
const RECORDS = Number(recordsText);
const BASELINE_RECORDS = Number(baselineRecordsText);
const RUNS = Number(runsText);

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

function listen(server) {
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
}

function pageServer(dir) {
  return http.createServer((req, res) => {
    const name = new URL(req.url, "http://x").pathname.slice(1) || "index.html";
    const file = path.join(dir, path.basename(name));
    const found = fs.existsSync(file) ? file : path.join(dir, "index.html");
    res.writeHead(200, { "Content-Type": TYPES[path.extname(found)] || "application/octet-stream" });
    res.end(fs.readFileSync(found));
  });
}

function record(i) {
  const version = `${Math.floor(i / 10000)}.${Math.floor(i / 100) % 100}.${i % 100}`;
  const name = `big_${version}_amd64.deb`;
  return {
    version,
    filename: name,
    checksum_filename: `${name}.checksum`,
    stored_path: `windows/big/${version}/${name}`,
    os: "windows",
    package: "big",
    sha256: i.toString(16).padStart(64, "0"),
    size: 1000 + i,
    added_at: new Date(1700000000000 + i * 1000).toISOString().replace(/\.\d+Z$/, "Z"),
  };
}

const bodies = new Map();
function wholeList(count) {
  if (!bodies.has(count)) {
    bodies.set(count, JSON.stringify({ packages: Array.from({ length: count }, (_, i) => record(i)) }));
  }
  return bodies.get(count);
}

// The repository: the whole list of `state.count` records, or its first
// page when `state.paged` (a server that knows pages answers `limit`).
function repository(state) {
  return http.createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    const headers = { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" };
    let body;
    if (url.pathname === "/packages/filters") {
      body = JSON.stringify({ os_options: ["windows"], package_options: ["big"] });
    } else if (state.paged && url.searchParams.has("limit")) {
      const limit = Number(url.searchParams.get("limit"));
      body = JSON.stringify({
        packages: Array.from({ length: limit }, (_, i) => record(i)),
        next: "cursor",
        total: state.count,
      });
    } else {
      body = wholeList(state.count);
    }
    res.writeHead(200, headers);
    res.end(body);
  });
}

// In the page: press Load, then wait for the status and for the frame that
// shows the rows; a 10 ms timer meanwhile measures the longest stall.
async function measureLoad(page, expected) {
  return page.evaluate(async (expectedStatus) => {
    const status = document.getElementById("status");
    let last = performance.now();
    let stall = 0;
    const ticker = setInterval(() => {
      const now = performance.now();
      stall = Math.max(stall, now - last);
      last = now;
    }, 10);
    const start = performance.now();
    document.getElementById("loadListBtn").click();
    while (status.textContent !== expectedStatus) {
      if (performance.now() - start > 900000) throw new Error("no " + expectedStatus + " but " + status.textContent);
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const shown = performance.now() - start;
    clearInterval(ticker);
    const rows = document.getElementById("packageTableBody").rows.length;
    return { shown, stall: Math.max(stall, performance.now() - last), rows };
  }, expected);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function main() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: false,
    args: [
      "--headless=new",
      "--no-sandbox",
      "--disable-gpu",
      "--host-resolver-rules=MAP stowbench.localhost 127.0.0.1",
    ],
  });
  const state = { count: 0, paged: false };
  const repo = repository(state);
  const repoUrl = `http://127.0.0.1:${await listen(repo)}`;
  const cases = [
    ["baseline page", baselineDir, BASELINE_RECORDS, false],
    ["this page", currentDir, BASELINE_RECORDS, false],
    ["this page", currentDir, RECORDS, false],
    ["this page, server with pages", currentDir, RECORDS, true],
  ];
  console.log(
    "| Page | Records | Answer | Rows in the table | Press to rows on screen (ms, median) | Longest stall (ms, median) |",
  );
  console.log("|---|---|---|---|---|---|");
  for (const [label, dir, count, paged] of cases) {
    const server = pageServer(dir);
    const port = await listen(server);
    state.count = count;
    state.paged = paged;
    const shown = [];
    const stalls = [];
    let rows = 0;
    for (let run = 0; run <= RUNS; run += 1) {
      const context = await browser.newContext({ viewport: { width: 980, height: 760 } });
      await context.addInitScript((url) => localStorage.setItem("stowbench_ui_server_url", url), repoUrl);
      const page = await context.newPage();
      await page.goto(`http://stowbench.localhost:${port}/`);
      await page.waitForFunction(() => document.getElementById("listPackage").options.length > 1);
      await page.click("#tabList");
      await page.evaluate(() => {
        document.getElementById("listOs").value = "windows";
        document.getElementById("listPackage").value = "big";
      });
      const figures = await measureLoad(page, `Loaded ${paged ? 200 : count} package records.`);
      // The first run warms the browser up and is not counted.
      if (run > 0) {
        shown.push(figures.shown);
        stalls.push(figures.stall);
      }
      rows = figures.rows;
      await context.close();
    }
    console.log(
      `| ${label} | ${count.toLocaleString("en-US")} | ${paged ? "first page" : "whole list"} | ${rows} | ${median(shown).toFixed(0)} | ${median(stalls).toFixed(0)} |`,
    );
    await new Promise((resolve) => server.close(resolve));
  }
  await browser.close();
  repo.close();
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
