"use strict";
// Two HTTP fixtures: a static server for the page files and a scriptable
// stand-in for the repository server that records every request it gets.

const http = require("node:http");
const fs = require("node:fs");
const path = require("node:path");

const FRONTEND_DIR = path.resolve(__dirname, "..", "..", "..", "frontend");

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(server.address().port));
  });
}

function close(server) {
  return new Promise((resolve) => {
    if (typeof server.closeAllConnections === "function") {
      server.closeAllConnections();
    }
    server.close(() => resolve());
  });
}

// Serves frontend/ under the host name the page is opened with. Every
// unknown path gets the page itself, as the desktop shell answers it.
async function startPageServer() {
  const server = http.createServer((req, res) => {
    const urlPath = new URL(req.url, "http://placeholder").pathname;
    const name = urlPath === "/" ? "index.html" : urlPath.slice(1);
    let file = path.join(FRONTEND_DIR, name);
    if (path.dirname(file) !== FRONTEND_DIR || !fs.existsSync(file)) {
      file = path.join(FRONTEND_DIR, "index.html");
    }
    const type = CONTENT_TYPES[path.extname(file)] || "application/octet-stream";
    res.writeHead(200, { "Content-Type": type, "Access-Control-Allow-Origin": "*" });
    res.end(fs.readFileSync(file));
  });
  const port = await listen(server);
  return {
    port,
    url: `http://stowbench.localhost:${port}/`,
    origin: `http://stowbench.localhost:${port}`,
    close: () => close(server),
  };
}

// A response script: { status, body, headers, cors, hold, destroy }.
//   cors: true -> "Access-Control-Allow-Origin: *", a string -> that origin,
//         false -> no such header (the browser then withholds the answer).
//   hold: the answer waits until release() is called.
//   destroy: the connection is dropped without an answer.
function normaliseScript(script) {
  return { status: 200, body: "", headers: {}, cors: true, hold: false, destroy: false, ...script };
}

function jsonScript(value, extra) {
  return { body: JSON.stringify(value), headers: { "Content-Type": "application/json" }, ...extra };
}

async function startFakeRepository() {
  let routes = new Map();
  let requests = [];
  let waiters = [];
  let held = [];

  function key(method, pathname) {
    return `${method} ${pathname}`;
  }

  function defaultRoutes() {
    routes = new Map();
    routes.set(key("GET", "/packages/filters"), [
      normaliseScript(
        jsonScript({
          os_options: ["linux", "windows"],
          distro_options: [],
          release_options: [],
          package_options: [],
        }),
      ),
    ]);
  }

  function nextScript(method, pathname) {
    const queue = routes.get(key(method, pathname));
    if (!queue) {
      return normaliseScript({ status: 599, body: `no scripted answer for ${method} ${pathname}` });
    }
    // Scripts are used in turn; the last one answers every later request.
    return queue.length > 1 ? queue.shift() : queue[0];
  }

  function answer(res, script) {
    if (script.destroy) {
      res.socket.destroy();
      return;
    }
    const headers = { ...script.headers };
    if (script.cors === true) {
      headers["Access-Control-Allow-Origin"] = "*";
    } else if (typeof script.cors === "string") {
      headers["Access-Control-Allow-Origin"] = script.cors;
    }
    res.writeHead(script.status, headers);
    res.end(script.body);
  }

  // As the reference server answers a preflight: the asked method allowed.
  function answerPreflight(req, res) {
    res.writeHead(204, {
      "Access-Control-Allow-Origin": "*",
      "Access-Control-Allow-Methods": `${req.headers["access-control-request-method"] || "GET"}, OPTIONS`,
      "Access-Control-Max-Age": "600",
    });
    res.end();
  }

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (chunk) => chunks.push(chunk));
    req.on("end", () => {
      const questionMark = req.url.indexOf("?");
      const record = {
        method: req.method,
        path: questionMark < 0 ? req.url : req.url.slice(0, questionMark),
        rawQuery: questionMark < 0 ? null : req.url.slice(questionMark + 1),
        rawUrl: req.url,
        headers: req.headers,
        body: Buffer.concat(chunks),
      };
      requests.push(record);
      if (record.method === "OPTIONS" && !routes.has(key("OPTIONS", record.path))) {
        answerPreflight(req, res);
        return;
      }
      const script = nextScript(record.method, record.path);
      if (script.hold) {
        held.push({ record, release: () => answer(res, script) });
      } else {
        answer(res, script);
      }
      waiters = waiters.filter((waiter) => !waiter.check());
    });
  });
  const port = await listen(server);

  // Resolves once `count` requests matching method and path have arrived.
  function waitFor(method, pathname, count = 1) {
    const matching = () => requests.filter((r) => r.method === method && r.path === pathname);
    return new Promise((resolve) => {
      const waiter = {
        check() {
          const found = matching();
          if (found.length >= count) {
            resolve(found[count - 1]);
            return true;
          }
          return false;
        },
      };
      if (!waiter.check()) {
        waiters.push(waiter);
      }
    });
  }

  defaultRoutes();

  return {
    port,
    url: `http://127.0.0.1:${port}`,
    get requests() {
      return requests;
    },
    // Scripts the answers of one route, in turn; the last repeats.
    route(method, pathname, ...scripts) {
      routes.set(key(method, pathname), scripts.map(normaliseScript));
    },
    routeJson(method, pathname, value, extra) {
      this.route(method, pathname, jsonScript(value, extra));
    },
    requestsTo(method, pathname) {
      return requests.filter((r) => r.method === method && r.path === pathname);
    },
    waitFor,
    // Sends the held answers, oldest first.
    releaseHeld() {
      const toRelease = held;
      held = [];
      toRelease.forEach((entry) => entry.release());
    },
    reset() {
      held.forEach((entry) => entry.release());
      held = [];
      requests = [];
      waiters = [];
      defaultRoutes();
    },
    close: () => close(server),
  };
}

// A port with nothing listening on it: a server that is down.
async function unusedPort() {
  const server = http.createServer();
  const port = await listen(server);
  await close(server);
  return port;
}

module.exports = { FRONTEND_DIR, startPageServer, startFakeRepository, unusedPort, jsonScript };
