// Lays out COUNT packages in the reference server's repository folder
// (linux/<distro>/<release>/<package>/<version>/ with a file and its
// checksum file), for the server to index with one sync. 4 distros x 5
// releases x 50 packages x COUNT/1000 versions.
"use strict";
const fs = require("fs");
const path = require("path");
const crypto = require("crypto");

const [root, countText] = process.argv.slice(2);
const count = Number(countText || 10000);
const versions = Math.max(1, Math.round(count / 1000));
let made = 0;
for (let d = 0; d < 4; d++) {
  for (let r = 0; r < 5; r++) {
    for (let p = 0; p < 50; p++) {
      for (let v = 0; v < versions && made < count; v++, made++) {
        const dir = path.join(root, "linux", `distro${d}`, `${10 + r}`, `package-${p}`, `1.${v}.0`);
        const name = `package-${p}_1.${v}.0.tar.gz`;
        const content = `package ${p} version ${v} for distro${d}/${10 + r}\n`;
        const digest = crypto.createHash("sha256").update(content).digest("hex");
        fs.mkdirSync(dir, { recursive: true });
        fs.writeFileSync(path.join(dir, name), content);
        fs.writeFileSync(path.join(dir, name + ".checksum"), `${digest}  ${name}\n`);
      }
    }
  }
}
console.log(made);
