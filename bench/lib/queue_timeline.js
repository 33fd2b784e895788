"use strict";
// Where a queue's rows spent their time, from a timeline that
// queue_window.js wrote: for each tenth of the queue (in the order the rows
// started), the median time of a row's check (waiting for the server's list
// answer and, when the file is there, its hash), of its sending, and the
// rows finished a second, so that time growing with the queue's length
// shows.
//
//   node queue_timeline.js TIMELINE
const fs = require("node:fs");

const rows = new Map();
for (const line of fs.readFileSync(process.argv[2], "utf8").split("\n")) {
  if (line.trim() === "") continue;
  const { file, state, ms } = JSON.parse(line);
  if (!rows.has(file)) rows.set(file, {});
  rows.get(file)[state] ??= ms;
}
const started = [...rows.values()].filter((row) => row.checking !== undefined).sort((a, b) => a.checking - b.checking);
const median = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  return sorted.length === 0 ? "-" : String(sorted[Math.floor(sorted.length / 2)]);
};
const end = (row) => row.stored ?? row["already stored"] ?? row.failed ?? row.conflict ?? row.cancelled;
console.log("| rows | check ms | send ms | rows finished a second |");
console.log("|---|---:|---:|---:|");
const tenth = Math.max(1, Math.ceil(started.length / 10));
for (let first = 0; first < started.length; first += tenth) {
  const part = started.slice(first, first + tenth);
  const span = (Math.max(...part.map(end)) - Math.min(...part.map((row) => row.checking))) / 1000;
  console.log(
    `| ${first + 1}–${first + part.length} | ${median(part.map((row) => row.sending - row.checking))} | ` +
      `${median(part.map((row) => end(row) - row.sending))} | ${(part.length / span).toFixed(1)} |`,
  );
}
