"use strict";
// The document, its two screens, the start state and the look.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { usePageSuite, expectStatus, writeStatus, screenshot } = require("./support/harness");

const env = usePageSuite();

// Every element with an identifier, in document order:
// [id, tag, type, class list, own text or placeholder, label text]
const ELEMENTS = [
  ["tabUpload", "BUTTON", "button", "tab-button active", "Upload", null],
  ["tabList", "BUTTON", "button", "tab-button", "Package List", null],
  ["serverUrl", "INPUT", "text", "", "http://127.0.0.1:8080", "Server URL"],
  ["saveServerUrl", "BUTTON", "button", "", "Save Endpoint", null],
  ["serverUrlNote", "P", null, "field-note", "", null],
  ["serverToken", "INPUT", "password", "", "", "Access Token"],
  ["saveTokenBtn", "BUTTON", "button", "", "Save Token", null],
  ["forgetTokenBtn", "BUTTON", "button", "", "Forget Token", null],
  ["serverTokenNote", "P", null, "field-note", "", null],
  ["os", "SELECT", "select-one", "", "", "OS"],
  ["distro", "INPUT", "text", "", "debian", "Distro"],
  ["release", "INPUT", "text", "", "12", "Release"],
  ["package", "INPUT", "text", "", "hovar-core", "Package Name"],
  ["version", "INPUT", "text", "", "1.0.8", "Version"],
  ["dropZone", "DIV", null, "drop-zone", "Drag package file here", null],
  ["dropZoneFile", "SPAN", null, "drop-zone-file", "", null],
  ["dropFileInput", "INPUT", "file", "drop-file-input", "", null],
  ["packageFileInput", "INPUT", "file", "hidden-file-input", "", null],
  ["selectPackageBtn", "BUTTON", "button", "", "Select Package File", null],
  ["packageFileName", "SPAN", null, "", "None", null],
  ["checksumFileName", "SPAN", null, "", "Auto-generated on upload", null],
  ["uploadBtn", "BUTTON", "button", "", "Upload", null],
  ["uploadProgress", "DIV", null, "upload-progress hidden", "Cancel", null],
  ["uploadProgressBar", "PROGRESS", null, "", "", null],
  ["uploadProgressText", "SPAN", null, "", "", null],
  ["cancelUploadBtn", "BUTTON", "button", "", "Cancel", null],
  ["listOs", "SELECT", "select-one", "", "", "OS"],
  ["listDistro", "SELECT", "select-one", "", "", "Distro"],
  ["listRelease", "SELECT", "select-one", "", "", "Release"],
  ["listSearch", "INPUT", "search", "", "Type part of a name", "Find Package"],
  ["listSearchNote", "P", null, "field-note", "", null],
  ["listPackage", "SELECT", "select-one", "", "", "Package Name"],
  ["loadListBtn", "BUTTON", "button", "", "Load Packages", null],
  ["syncPackagesBtn", "BUTTON", "button", "", "Sync Packages", null],
  ["sortVersion", "BUTTON", "button", "sort-button", "Version", null],
  ["sortAdded", "BUTTON", "button", "sort-button", "Added", null],
  ["packageTableBody", "TBODY", null, "", "", null],
  ["packageCount", "P", null, "", "", null],
  ["showMoreBtn", "BUTTON", "button", "", "Show more", null],
  ["downloadAnnouncer", "P", null, "visually-hidden", "", null],
  ["deleteDialog", "DIALOG", null, "", "Delete\n          Cancel", null],
  ["deleteQuestion", "P", null, "", "", null],
  ["confirmDeleteBtn", "BUTTON", "button", "danger-button", "Delete", null],
  ["cancelDeleteBtn", "BUTTON", "button", "", "Cancel", null],
  ["status", "PRE", null, "", "", null],
];

// The document as delivered, before any script has run.
test("the delivered document has every element, in order, with its labels and cards", async () => {
  const page = await env.openPage({ ready: () => true });
  await page.route("**/main.js", (route) => route.fulfill({ status: 200, body: "" }));
  await page.reload();

  const facts = await page.evaluate(() => {
    // The cards' own identifiers (tab panels) are checked with the tabs.
    const byId = [...document.querySelectorAll(`[id]:not(section):not([role="tabpanel"])`)].map((el) => {
      const label = document.querySelector(`label[for="${el.id}"]`);
      return [
        el.id,
        el.tagName,
        el.type === undefined || el.tagName === "DIV" ? null : el.type || null,
        el.className,
        el.placeholder || (el.tagName === "SELECT" ? "" : el.textContent.trim()),
        label ? label.textContent : null,
      ];
    });
    const cards = [...document.querySelectorAll("main.container section")].map((section) => [
      section.className,
      section.firstElementChild.tagName + ":" + section.firstElementChild.textContent,
    ]);
    const options = (id) => [...document.getElementById(id).options].map((o) => [o.value, o.text, o.selected]);
    const labelsBound = [...document.querySelectorAll("label")].every((l) => l.control && l.control.id === l.htmlFor);
    const fileParagraphs = [...document.querySelectorAll(".file-list p")].map((p) => p.textContent);
    return {
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name="viewport"]').content,
      title: document.title,
      stylesheet: document.querySelector('link[rel="stylesheet"]').getAttribute("href"),
      lastBodyElement: [document.body.lastElementChild.tagName, document.body.lastElementChild.getAttribute("src")],
      mainChildren: [...document.querySelector("main.container").children].map((el) => el.tagName + "." + el.className),
      h1: document.querySelector("h1").textContent,
      byId,
      cards,
      labelsBound,
      labelCount: document.querySelectorAll("label").length,
      osOptions: options("os"),
      listOptions: ["listOs", "listDistro", "listRelease", "listPackage"].map(options),
      headers: [...document.querySelectorAll("thead th")].map((th) => th.textContent),
      fileParagraphs,
      buttonsNotSubmitting: [...document.querySelectorAll("button")].every((b) => b.getAttribute("type") === "button"),
      forms: document.querySelectorAll("form").length,
      fileInputMultiple: document.getElementById("packageFileInput").multiple,
      fileInputAccept: document.getElementById("packageFileInput").accept,
      status: document.getElementById("status").textContent,
    };
  });

  assert.deepEqual(facts.byId, ELEMENTS);
  assert.equal(facts.lang, "en");
  assert.equal(facts.charset, "UTF-8");
  assert.equal(facts.viewport, "width=device-width, initial-scale=1.0");
  assert.equal(facts.title, "Stowbench UI");
  assert.equal(facts.stylesheet, "./styles.css");
  assert.deepEqual(facts.lastBodyElement, ["SCRIPT", "./main.js"]);
  assert.deepEqual(facts.mainChildren, [
    "H1.",
    "DIV.tabs",
    "DIV.",
    "SECTION.card list-screen hidden",
    "SECTION.card status-card",
  ]);
  assert.equal(facts.h1, "Stowbench Manager Upload");
  assert.deepEqual(
    facts.cards.map((c) => c[1]),
    ["H2:Server Settings", "H2:Package Metadata", "H2:Files", "H2:Find Package List", "H2:Status"],
  );
  assert.equal(facts.labelsBound, true);
  assert.equal(facts.labelCount, 12);
  assert.deepEqual(facts.osOptions, [
    ["linux", "linux", true],
    ["windows", "windows", false],
  ]);
  assert.deepEqual(facts.listOptions, [
    [["", "Select OS", true]],
    [["", "Select distro", true]],
    [["", "Select release", true]],
    [["", "Select package", true]],
  ]);
  assert.deepEqual(facts.headers, [
    "Version",
    "File",
    "Checksum File",
    "Stored Path",
    "Size",
    "Added",
    "SHA-256",
    "Actions",
  ]);
  assert.deepEqual(facts.fileParagraphs, ["Package file: None", "Checksum file: Auto-generated on upload"]);
  assert.equal(facts.buttonsNotSubmitting, true);
  assert.equal(facts.forms, 0);
  assert.equal(facts.fileInputMultiple, true);
  assert.equal(facts.fileInputAccept, "");
  assert.equal(facts.status, "");
});

test("after start-up the page stands in its start state", async () => {
  const page = await env.openPage();
  await expectStatus(page, "Ready");
  const state = await page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const visible = (selector) => [...document.querySelectorAll(selector)].map((e) => !e.classList.contains("hidden"));
    return {
      uploadCards: visible(".upload-screen"),
      listCards: visible(".list-screen"),
      tabs: [el("tabUpload").className, el("tabList").className],
      os: el("os").value,
      fields: ["distro", "release", "package", "version"].map((id) => [el(id).value, el(id).disabled]),
      names: [el("packageFileName").textContent, el("checksumFileName").textContent],
      lists: ["listOs", "listDistro", "listRelease", "listPackage"].map((id) => [el(id).value, el(id).disabled]),
      rows: el("packageTableBody").rows.length,
      buttonsEnabled: [...document.querySelectorAll("button")].every((b) => !b.disabled),
    };
  });
  assert.deepEqual(state, {
    uploadCards: [true, true, true],
    listCards: [false],
    tabs: ["tab-button active", "tab-button"],
    os: "linux",
    fields: [
      ["", false],
      ["", false],
      ["", false],
      ["", false],
    ],
    names: ["None", "Auto-generated on upload"],
    lists: [
      ["", false],
      ["", true],
      ["", true],
      ["", false],
    ],
    rows: 0,
    buttonsEnabled: true,
  });
});

test("the tabs switch screens and keep every value, the chosen file and the status", async () => {
  const page = await env.openPage();
  await page.fill("#distro", "debian");
  await page.fill("#package", "hovar-core");
  await page.selectOption("#os", "windows");
  await page.setInputFiles("#packageFileInput", {
    name: "a.deb",
    mimeType: "application/octet-stream",
    buffer: Buffer.from("x"),
  });
  await writeStatus(page, "kept text");

  const screens = () =>
    page.evaluate(() => ({
      serverCardVisible: document.getElementById("serverUrl").offsetParent !== null,
      listCardVisible: document.getElementById("listOs").offsetParent !== null,
      statusVisible: document.getElementById("status").offsetParent !== null,
      tabs: [document.getElementById("tabUpload").className, document.getElementById("tabList").className],
    }));

  const requestsBefore = env.fake.requests.length;
  await page.click("#tabList");
  assert.deepEqual(await screens(), {
    serverCardVisible: false,
    listCardVisible: true,
    statusVisible: true,
    tabs: ["tab-button", "tab-button active"],
  });
  await page.click("#tabList");
  assert.deepEqual((await screens()).tabs, ["tab-button", "tab-button active"]);
  await page.click("#tabUpload");
  assert.deepEqual(await screens(), {
    serverCardVisible: true,
    listCardVisible: false,
    statusVisible: true,
    tabs: ["tab-button active", "tab-button"],
  });

  const values = await page.evaluate(() => ({
    distro: document.getElementById("distro").value,
    package: document.getElementById("package").value,
    os: document.getElementById("os").value,
    file: document.getElementById("packageFileName").textContent,
    status: document.getElementById("status").textContent,
  }));
  assert.deepEqual(values, {
    distro: "debian",
    package: "hovar-core",
    os: "windows",
    file: "a.deb",
    status: "kept text",
  });
  assert.equal(env.fake.requests.length, requestsBefore, "switching screens sent a request");
});

function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

async function styleOf(page, selector, props) {
  return page.evaluate(
    ([sel, names]) => {
      const style = getComputedStyle(document.querySelector(sel));
      return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name)]));
    },
    [selector, props],
  );
}

async function gridColumns(page, selector) {
  return page.evaluate(
    (sel) => getComputedStyle(document.querySelector(sel)).gridTemplateColumns.split(" ").length,
    selector,
  );
}

test("the upload screen at 980 x 760 has the container, three columns and the colours", async () => {
  const page = await env.openPage();
  await expectStatus(page, "Ready");
  await screenshot(page, "upload-screen");

  assert.deepEqual(await styleOf(page, "body", ["background-color", "color", "margin-top", "font-family"]), {
    "background-color": rgb("#f5f7fb"),
    color: rgb("#1a1a1a"),
    "margin-top": "0px",
    "font-family": "Arial, sans-serif",
  });
  const container = await page.evaluate(() => {
    const rect = document.querySelector(".container").getBoundingClientRect();
    const card = document.querySelector(".card");
    const centred = Math.abs(rect.left - (document.documentElement.clientWidth - rect.width) / 2) < 1;
    return { width: rect.width, centred, top: rect.top, cardInner: card.clientWidth - 32 };
  });
  assert.deepEqual(container, { width: 900, centred: true, top: 24, cardInner: 834 });
  assert.equal(await gridColumns(page, ".upload-screen .grid"), 3);
  assert.deepEqual(
    await styleOf(page, ".card", [
      "background-color",
      "border-top-color",
      "border-top-width",
      "border-top-left-radius",
      "padding-top",
      "margin-bottom",
    ]),
    {
      "background-color": rgb("#ffffff"),
      "border-top-color": rgb("#e4e8ef"),
      "border-top-width": "1px",
      "border-top-left-radius": "10px",
      "padding-top": "16px",
      "margin-bottom": "16px",
    },
  );
  assert.deepEqual(
    await styleOf(page, "#uploadBtn", ["background-color", "color", "border-top-style", "cursor", "padding-left"]),
    {
      "background-color": rgb("#2266ee"),
      color: rgb("#ffffff"),
      "border-top-style": "none",
      cursor: "pointer",
      "padding-left": "14px",
    },
  );
  assert.deepEqual(await styleOf(page, "#tabList", ["background-color", "color"]), {
    "background-color": rgb("#dfe8f8"),
    color: rgb("#1c335d"),
  });
  assert.deepEqual(
    await styleOf(page, "#dropZone", [
      "border-top-style",
      "border-top-color",
      "border-top-width",
      "background-color",
      "color",
      "min-height",
      "display",
    ]),
    {
      "border-top-style": "dashed",
      "border-top-color": rgb("#96a5bd"),
      "border-top-width": "2px",
      "background-color": rgb("#fbfcff"),
      color: rgb("#49576e"),
      "min-height": "120px",
      display: "flex",
    },
  );
  assert.deepEqual(
    await styleOf(page, "#status", ["background-color", "color", "min-height", "white-space", "margin-top"]),
    {
      "background-color": rgb("#0f172a"),
      color: rgb("#d7e1f8"),
      "min-height": "80px",
      "white-space": "pre-wrap",
      "margin-top": "0px",
    },
  );
  assert.deepEqual(await styleOf(page, "#serverUrl", ["width", "border-top-color", "box-sizing"]), {
    width: "834px",
    "border-top-color": rgb("#ccd5e1"),
    "box-sizing": "border-box",
  });
  assert.equal((await styleOf(page, "#packageFileInput", ["display"])).display, "none");
  assert.equal((await styleOf(page, "h2", ["font-size"]))["font-size"], "18px");
});

test("hover, drag and disabled states take their colours", async () => {
  const page = await env.openPage();
  const colours = (sel) => styleOf(page, sel, ["background-color", "color"]);

  await page.hover("#tabList");
  assert.deepEqual(await colours("#tabList"), { "background-color": rgb("#1a54c5"), color: rgb("#1c335d") });
  await page.hover("#tabUpload");
  assert.deepEqual(await colours("#tabUpload"), { "background-color": rgb("#2266ee"), color: rgb("#ffffff") });
  await page.hover("#uploadBtn");
  assert.deepEqual(await colours("#uploadBtn"), { "background-color": rgb("#1a54c5"), color: rgb("#ffffff") });
  await page.mouse.move(0, 0);

  // A disabled button looks disabled (issue 11, item 5).
  const enabled = await colours("#selectPackageBtn");
  await page.evaluate(() => {
    document.getElementById("selectPackageBtn").disabled = true;
  });
  assert.notDeepEqual(await colours("#selectPackageBtn"), enabled);

  await page.dispatchEvent("#dropZone", "dragover");
  assert.deepEqual(await styleOf(page, "#dropZone", ["border-top-color", "background-color"]), {
    "border-top-color": rgb("#2266ee"),
    "background-color": rgb("#eef4ff"),
  });
  await page.dispatchEvent("#dropZone", "dragleave");
  assert.deepEqual(await styleOf(page, "#dropZone", ["border-top-color", "background-color"]), {
    "border-top-color": rgb("#96a5bd"),
    "background-color": rgb("#fbfcff"),
  });
});

test("the list screen has three filter columns, a table that breaks a long path to fit and a status block of fixed height", async () => {
  env.fake.routeJson("GET", "/packages/filters", { os_options: ["windows"], package_options: ["wide"] });
  const longPath = "/srv/" + "x".repeat(400) + "/wide.deb";
  env.fake.routeJson("GET", "/packages", {
    packages: [{ version: "1", filename: "wide.deb", checksum_filename: "wide.deb.checksum", stored_path: longPath }],
  });
  const page = await env.openPage();
  await page.click("#tabList");
  await page.selectOption("#listPackage", "wide");
  await expectStatus(page, "Loaded 1 package records.");
  await screenshot(page, "list-screen");

  assert.equal(await gridColumns(page, ".list-screen .grid"), 3);
  assert.deepEqual(await styleOf(page, "table", ["border-collapse", "font-size"]), {
    "border-collapse": "collapse",
    "font-size": "13px",
  });
  assert.deepEqual(await styleOf(page, "td", ["border-top-color", "padding-top", "text-align"]), {
    "border-top-color": rgb("#d8dfeb"),
    "padding-top": "8px",
    "text-align": "left",
  });
  const scroll = await page.evaluate(() => {
    const wrap = document.querySelector(".table-wrap");
    return {
      wrapScrolls: wrap.scrollWidth > wrap.clientWidth,
      overflowX: getComputedStyle(wrap).overflowX,
      pageScrolls: document.documentElement.scrollWidth > document.documentElement.clientWidth,
    };
  });
  assert.deepEqual(scroll, { wrapScrolls: false, overflowX: "auto", pageScrolls: false });

  const heights = await page.evaluate(() => {
    const block = document.getElementById("status");
    const measure = (text) => {
      block.textContent = text;
      return {
        height: block.getBoundingClientRect().height,
        overflows: block.scrollWidth > block.clientWidth,
        scrolls: block.scrollHeight > block.clientHeight && getComputedStyle(block).overflowY === "auto",
      };
    };
    return {
      short: measure("one"),
      long: measure("word ".repeat(400)),
      lines: measure("a\nb\nc\nd\ne\nf\ng\nh\ni\nj"),
    };
  });
  // At least 80px, and the same height whatever the message: a longer one
  // scrolls inside, so the card never grows over the page.
  assert.ok(heights.short.height >= 80);
  assert.ok(!heights.long.overflows, "a long line must wrap inside the block");
  assert.deepEqual([heights.long.height, heights.lines.height], [heights.short.height, heights.short.height]);
  assert.ok(heights.lines.scrolls && heights.long.scrolls, "a long message scrolls inside the block");
});
