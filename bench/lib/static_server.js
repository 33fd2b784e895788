// Serves the page's files from one folder on 127.0.0.1, for the browser
// baseline. Writes the chosen port to PORT_FILE.
"use strict";
const http = require("http");
const fs = require("fs");
const path = require("path");

const [root, portFile] = process.argv.slice(2);
if (!root || !portFile) {
  console.error("usage: static_server.js ROOT PORT_FILE");
  process.exit(2);
}
const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

const server = http.createServer((req, res) => {
  const name = decodeURIComponent(new URL(req.url, "http://x").pathname);
  const file = path.join(root, name === "/" ? "index.html" : path.normalize(name).replace(/^(\.\.[/\\])+/, ""));
  fs.readFile(file, (error, data) => {
    if (error) {
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end("not found\n");
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    res.end(data);
  });
});
server.listen(0, "127.0.0.1", () => fs.writeFileSync(portFile, String(server.address().port)));
