// Reports, with a wall-clock time stamp, every entry of one folder that
// appears or disappears: "<epoch ms> new|gone <name>". The reference server
// moves a received upload out of its incoming folder right before it
// answers, so "gone <name>.checksum" marks the end of an upload.
"use strict";
const fs = require("fs");
const path = require("path");

const dir = process.argv[2];
if (!dir) {
  console.error("usage: watch_dir.js DIR");
  process.exit(2);
}
const now = () => (performance.timeOrigin + performance.now()).toFixed(3);
fs.watch(dir, (event, name) => {
  if (event !== "rename" || !name) return;
  const state = fs.existsSync(path.join(dir, name)) ? "new" : "gone";
  process.stdout.write(`${now()} ${state} ${name}\n`);
});
process.stdout.write(`${now()} watching ${dir}\n`);
