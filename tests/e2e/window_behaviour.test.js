"use strict";
// The window behaves as a desktop program's: the status in view at any size,
// Ctrl+W, a context menu without a browser's navigation and with the About
// window, reachable from the keyboard, and a focus ring at every Tab stop.
const { describe, test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { withWindow, waitFor, exitRecordingWrapper } = require("./fixtures");
const { focusWindow, pressKeys, pause, visibleWindows } = require("./desktop");
const { readPng } = require("./png");

const ARTIFACTS_DIR = path.resolve(__dirname, "artifacts");

const rgb = (css) => css.match(/\d+/g).slice(0, 3).map(Number);

// What the window shows where the status block is: its box in the viewport
// and the colour of the screenshot just inside its four corners.
async function statusAsShown(session, name) {
  const png = await session.screenshot();
  fs.mkdirSync(ARTIFACTS_DIR, { recursive: true });
  fs.writeFileSync(path.join(ARTIFACTS_DIR, `${name}.png`), png);
  const shot = readPng(png);
  const page = await session.script(`
    const r = document.getElementById("status").getBoundingClientRect();
    return { box: [r.left, r.top, r.right, r.bottom], view: [innerWidth, innerHeight],
             colour: getComputedStyle(document.getElementById("status")).backgroundColor };`);
  const [left, top, right, bottom] = page.box.map(Math.round);
  const inset = 4;
  const corners = [
    [left + inset, top + inset],
    [right - inset, top + inset],
    [left + inset, bottom - inset],
    [right - inset, bottom - inset],
  ];
  const inside = corners.every(([x, y]) => x >= 0 && y >= 0 && x < shot.width && y < shot.height);
  return {
    page,
    shotSize: [shot.width, shot.height],
    inside: inside && left >= 0 && top >= 0 && right <= page.view[0] && bottom <= page.view[1],
    cornerColours: inside ? corners.map(([x, y]) => shot.pixel(x, y)) : [],
  };
}

const ABOUT = "^About Stowbench UI$";

// A repository that holds one package of forty records: a list long enough
// to scroll the window at either size.
async function startListServer() {
  const packages = Array.from({ length: 40 }, (_, i) => ({
    version: `1.${i}`,
    filename: `many-${i}.zip`,
    checksum_filename: `many-${i}.zip.checksum`,
    stored_path: `windows/many/1.${i}/many-${i}.zip`,
  }));
  const server = http.createServer((req, res) => {
    const body = req.url.startsWith("/packages/filters")
      ? { os_options: ["windows"], distro_options: [], release_options: [], package_options: ["many"] }
      : { packages };
    res.writeHead(200, { "content-type": "application/json", "access-control-allow-origin": "*" });
    res.end(JSON.stringify(body));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { url: `http://127.0.0.1:${server.address().port}`, stop: () => new Promise((r) => server.close(r)) };
}

const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 2);

describe("the window as a desktop program", () => {
  for (const [look, env] of [
    ["light", {}],
    ["dark", { GTK_THEME: "Adwaita:dark" }],
  ]) {
    test(`the status box lies inside the window at 640 x 480 and 1280 x 880, scrolled to either end (${look})`, async () => {
      // A window of its own for each size: one resized twice under the test
      // driver stops taking its clicks.
      for (const [width, height] of [
        [640, 480],
        [1280, 880],
      ]) {
        const list = await startListServer();
        await withWindow(env, async (session) => {
          await session.type("#serverUrl", list.url);
          await session.click("#saveServerUrl");
          await waitFor("the lists to fill", () =>
            session.script('return document.getElementById("listPackage").options.length > 1;'),
          );
          await session.setWindowSize(width, height);
          await waitFor(`a ${width} x ${height} view`, () =>
            session.script(`return innerWidth === ${width} && innerHeight === ${height};`),
          );
          for (const [tab, button, message] of [
            ["#tabUpload", "#uploadBtn", "Please drop a package file."],
            ["#tabList", "#loadListBtn", "Loaded 40 package records."],
          ]) {
            await session.script("window.scrollTo(0, 0);");
            await session.click(tab);
            if (tab === "#tabList") {
              await session.click('#listOs option[value="windows"]');
              // The lists refill before the package can be chosen.
              await session.waitForStatus((s) => s === "Select a package to load package list.", "the refill");
              // Below the search field it may lie under the status card.
              await session.script('document.getElementById("listPackage").scrollIntoView({ block: "center" });');
              await session.click('#listPackage option[value="many"]');
            }
            await session.script('document.getElementById("status").textContent = "";');
            // The user scrolls the button into sight and clicks it.
            await session.script(`document.querySelector("${button}").scrollIntoView({ block: "center" });`);
            await session.click(button);
            await session.waitForStatus((s) => s === message, message);
            for (const end of [null, 0, 1e6]) {
              if (end !== null) await session.script(`window.scrollTo(0, ${end});`);
              const at = end === null ? "button" : end === 0 ? "top" : "bottom";
              const where = `${look}, ${width} x ${height}, ${tab.slice(4)} screen, scrolled to the ${at}`;
              const shown = await statusAsShown(session, `status-${look}-${width}x${height}-${tab.slice(4)}-${at}`);
              assert.deepEqual(shown.shotSize, shown.page.view, `the screenshot is the view (${where})`);
              assert.equal(
                shown.inside,
                true,
                `the status box lies inside the view (${where}): ${JSON.stringify(shown.page)}`,
              );
              for (const colour of shown.cornerColours) {
                assert.ok(
                  near(colour, rgb(shown.page.colour)),
                  `the status box is what shows there (${where}): ${colour}`,
                );
              }
            }
          }
        });
        await list.stop();
      }
    });
  }

  test("Ctrl+W closes the window and ends the program with status 0", async () => {
    let statusFile;
    await withWindow(
      {},
      async () => {
        await focusWindow("^Stowbench UI$");
        pressKeys("ctrl+w");
        const status = await waitFor(
          "the program to exit",
          () => fs.existsSync(statusFile) && fs.readFileSync(statusFile, "utf8").trim(),
        );
        assert.equal(status, "0");
      },
      (dataHome) => {
        const recording = exitRecordingWrapper(dataHome);
        statusFile = recording.statusFile;
        return recording.wrapper;
      },
    );
  });

  test("the context menu, opened from the keyboard, offers About and no Back, Forward or Reload", async () => {
    await withWindow({}, async (session) => {
      await session.type("#package", "kept");
      await session.script('window.notReloaded = true; document.getElementById("uploadBtn").focus();');
      await focusWindow("^Stowbench UI$");
      // The menu of a button holds only what a page without links offers:
      // once navigation is gone, About is its first item. Each item in turn
      // is tried; none may reload the page.
      for (const steps of [1, 2, 3]) {
        pressKeys("shift+F10");
        await pause(500);
        pressKeys(...Array(steps).fill("Down"), "Return");
        await waitFor("the About window", () => visibleWindows(ABOUT).length > 0);
        assert.deepEqual(
          await session.script("return [window.notReloaded, document.getElementById('package').value];"),
          [true, "kept"],
        );
        await focusWindow(ABOUT);
        pressKeys("Escape");
        await waitFor("the About window to close", () => visibleWindows(ABOUT).length === 0);
        await focusWindow("^Stowbench UI$");
        await session.script('document.getElementById("uploadBtn").focus();');
      }
    });
  });

  test("every Tab stop of both screens shows a focus ring, and Tab after the last goes round to the first", async () => {
    await withWindow({}, async (session) => {
      await focusWindow("^Stowbench UI$");
      for (const [tab, last] of [
        ["tabUpload", "uploadBtn"],
        ["tabList", "sortAdded"],
      ]) {
        await session.click(`#${tab}`);
        await session.script(`document.getElementById("${tab}").focus();`);
        const seen = [];
        for (let stop = 0; stop < 14 && (seen.length === 0 || seen[seen.length - 1][0] !== tab); stop += 1) {
          pressKeys("Tab");
          await pause(150);
          seen.push(
            await session.script(`
              const a = document.activeElement;
              const style = a ? getComputedStyle(a) : null;
              return [a ? a.id : "", document.hasFocus() && a !== document.body && a.matches(":focus-visible") &&
                style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2];`),
          );
        }
        assert.deepEqual(
          seen.filter(([, ring]) => !ring),
          [],
          `every stop shows a ring: ${JSON.stringify(seen)}`,
        );
        const ids = seen.map(([id]) => id);
        assert.equal(ids[ids.length - 1], tab, "Tab goes round to the first stop");
        assert.equal(ids[ids.length - 2], last);
      }
    });
  });
});
