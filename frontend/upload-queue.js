// The upload queue: two or more package files chosen at once become rows of
// a table, each with its own values (suggested by the shell from the
// package itself where the window offers it), sent two at a time in the
// window, one at a time in a browser.
// One file chosen never opens it: that keeps the single-file flow.

import {
  OUTCOME,
  PHASE,
  SOURCE,
  describeMessage,
  findBridge,
  queueFinishedMessage,
  queueMessage,
} from "./bridge-contract.js";
import { usableEndpoint } from "./endpoint.js";
import { LINUX, OperationCancelled, errorText, serverReason } from "./operation.js";
import { CHECKSUM_SUFFIX, fileNameRefusal } from "./file-name-rules.js";
import { setStatus } from "./status.js";
import { StoredLookup, VERDICT, checkStored } from "./stored-check.js";
import { rowsAtOnce, startRowTransfer } from "./queue-transfer.js";
import { formatBytes } from "./transfer-progress.js";
import { sizeText } from "./record-format.js";

export const STATE = Object.freeze({
  waiting: "waiting",
  incomplete: "needs values",
  checking: "checking",
  checksum: "checksum",
  sending: "sending",
  stored: "stored",
  alreadyStored: "already stored",
  conflict: "conflict",
  failed: "failed",
  cancelled: "cancelled",
});

// A row between its turn and its end: its values are fixed and Cancel ends it.
const busy = (row) => row.state === STATE.checking || row.state === STATE.checksum || row.state === STATE.sending;

const COLUMNS = ["File", "Size", "OS", "Package", "Version", "Distro", "Release", "State", "Actions"];
const OS_CHOICES = ["", "linux", "windows"];

const filesCard = document.getElementById("filesCard");
const uploadBtn = document.getElementById("uploadBtn");

let rows = [];
let running = false;
let queueCard = null;
// Rows are built as the user reaches them, a page at a time: every row in
// the web view costs tens of KiB (its inputs above all), so a queue of
// thousands would hold hundreds of MiB for rows nobody looked at. A row
// without a view still runs; it is drawn as it stands when it is built.
const ROWS_A_PAGE = 200;
let rowsBuilt = 0;
// The server's answers about what it holds, for the run under way.
let lookup = null;

export function queueOpen() {
  return queueCard !== null;
}

export function closeQueue() {
  queueCard?.remove();
  queueCard = null;
  rows = [];
  rowsBuilt = 0;
  moreRowsObserver.disconnect();
}

// The shell's listing of the latest choice, or null in a browser or when
// the shell cannot say.
async function describeChoice() {
  const bridge = findBridge();
  if (bridge === null) return null;
  try {
    const reply = JSON.parse(await bridge.postMessage(describeMessage()));
    return reply.outcome === OUTCOME.described ? reply : null;
  } catch {
    return null;
  }
}

function rowOf(file, described) {
  const values = described ?? {};
  return {
    file,
    os: values.os ?? "",
    packageName: values.package ?? "",
    version: values.version ?? "",
    distro: values.distro ?? "",
    release: values.release ?? "",
    source: values.source ?? SOURCE.none,
    note: values.note ?? "",
    state: STATE.waiting,
    detail: "",
  };
}

let choiceSerial = 0;

function showRows(newRows, skipped) {
  closeQueue();
  rows = newRows;
  queueCard = buildCard();
  filesCard.after(queueCard);
  render();
  setStatus(
    "Queue: " +
      rows.length +
      " files." +
      skipped.map((entry) => "\nSkipped " + entry.path + ": " + entry.reason).join(""),
  );
}

const identityKey = (name, size) => name + "\u0000" + size;

// Opens the queue for these package files; the shell's descriptions give
// each row its suggested values.
export async function openQueue(files) {
  const serial = ++choiceSerial;
  const described = await describeChoice();
  if (serial !== choiceSerial) return;
  const byIdentity = new Map((described?.files ?? []).map((entry) => [identityKey(entry.name, entry.size), entry]));
  showRows(
    files.map((file) => rowOf(file, byIdentity.get(identityKey(file.name, file.size)))),
    described?.skipped ?? [],
  );
}

// A single dropped entry may be a folder: the web view hands the page one
// File named after it, while the shell lists the files inside. Then the
// shell's listing becomes the queue; a plain file keeps the single-file flow.
export async function openQueueIfFolder(dropped) {
  const serial = ++choiceSerial;
  const described = await describeChoice();
  if (serial !== choiceSerial || described === null) return;
  const listed = described.files.filter((entry) => !entry.name.endsWith(CHECKSUM_SUFFIX));
  if (listed.some((entry) => entry.name === dropped.name && entry.size === dropped.size)) return;
  const skipped = described.skipped.map((entry) => "\nSkipped " + entry.path + ": " + entry.reason).join("");
  if (listed.length === 0) {
    setStatus("No valid package file detected." + skipped);
    return;
  }
  // The shell sends these by what it listed; the page holds no File of them.
  const identity = (entry) => ({ name: entry.name, size: entry.size, lastModified: entry.lastModified, type: "" });
  showRows(
    listed.map((entry) => rowOf(identity(entry), entry)),
    described.skipped,
  );
}

// A new choice of one file: the queue goes, and no earlier answer reopens it.
export function forgetQueue() {
  choiceSerial += 1;
  closeQueue();
}

function button(text, onClick, label) {
  const element = document.createElement("button");
  element.type = "button";
  element.textContent = text;
  if (label) element.setAttribute("aria-label", label);
  element.addEventListener("click", onClick);
  return element;
}

function buildCard() {
  const card = document.createElement("section");
  card.className = "card upload-screen";
  card.id = "queueCard";
  const heading = document.createElement("h2");
  heading.textContent = "Upload Queue";
  card.append(heading);

  const forAll = document.createElement("div");
  forAll.className = "queue-for-all";
  const osAll = osSelect("", "OS for all rows");
  osAll.id = "queueOsAll";
  const distroAll = textInput("", "Distro for all rows");
  distroAll.id = "queueDistroAll";
  const releaseAll = textInput("", "Release for all rows");
  releaseAll.id = "queueReleaseAll";
  const setAll = button("Set for all", () => {
    for (const row of rows.filter(editable)) {
      if (osAll.value) row.os = osAll.value;
      if (distroAll.value.trim()) row.distro = distroAll.value.trim();
      if (releaseAll.value.trim()) row.release = releaseAll.value.trim();
    }
    render();
  });
  setAll.id = "queueSetAll";
  // Each control has its name on screen; the accessible names stay the longer ones.
  const lead = document.createElement("span");
  lead.textContent = "For all rows:";
  forAll.append(lead, labelled("OS", osAll), labelled("Distro", distroAll), labelled("Release", releaseAll), setAll);
  card.append(forAll);

  const table = document.createElement("table");
  table.id = "queueTable";
  const caption = document.createElement("caption");
  caption.textContent = "Files to upload";
  const head = document.createElement("thead");
  const headRow = document.createElement("tr");
  headRow.setAttribute("aria-rowindex", "1");
  for (const column of COLUMNS) {
    const th = document.createElement("th");
    th.scope = "col";
    th.textContent = column;
    headRow.append(th);
  }
  head.append(headRow);
  table.append(caption, head, document.createElement("tbody"));
  // A window narrower than the table scrolls it inside the card, never the
  // row's actions off the page.
  const tableWrap = document.createElement("div");
  tableWrap.className = "queue-table-wrap";
  tableWrap.append(table);
  card.append(tableWrap);
  const moreRows = button("Show more files", showMoreRows);
  moreRows.id = "queueShowMore";
  moreRows.hidden = true;
  card.append(moreRows);

  const actions = document.createElement("div");
  actions.className = "queue-actions";
  const cancelAll = button("Cancel all", onCancelAll);
  cancelAll.id = "queueCancelAll";
  const retryFailed = button("Retry failed", onRetryFailed);
  retryFailed.id = "queueRetryFailed";
  const clearFinished = button("Clear finished", onClearFinished);
  clearFinished.id = "queueClearFinished";
  actions.append(cancelAll, retryFailed, clearFinished);
  card.append(actions);
  // Rows' progress for a screen reader: said politely, at each state and
  // each quarter, never at every percent.
  const announcer = document.createElement("p");
  announcer.id = "queueAnnouncer";
  announcer.className = "visually-hidden";
  announcer.setAttribute("role", "status");
  announcer.setAttribute("aria-live", "polite");
  card.append(announcer);
  return card;
}

function osSelect(value, label) {
  const select = document.createElement("select");
  for (const choice of OS_CHOICES) {
    const option = document.createElement("option");
    option.value = choice;
    option.textContent = choice === "" ? "Select OS" : choice;
    option.selected = choice === value;
    select.append(option);
  }
  select.setAttribute("aria-label", label);
  return select;
}

function labelled(text, control) {
  const label = document.createElement("label");
  label.append(text, control);
  return label;
}

function textInput(value, label) {
  const input = document.createElement("input");
  input.type = "text";
  input.value = value;
  input.setAttribute("aria-label", label);
  return input;
}

function editable(row) {
  return !busy(row) && row.state !== STATE.stored && row.state !== STATE.alreadyStored;
}

// What the row lacks before it can be sent, as field names; empty when complete.
function missingValues(row) {
  const missing = [];
  if (!row.os) missing.push("OS");
  if (!row.packageName) missing.push("Package");
  if (!row.version) missing.push("Version");
  if (row.os === LINUX && !row.distro) missing.push("Distro");
  if (row.os === LINUX && !row.release) missing.push("Release");
  return missing;
}

// The control that had the keyboard within `part` gets it back once `draw`
// has drawn it anew, so a redraw never throws focus away.
function keepingFocus(part, draw) {
  const focused = part.contains(document.activeElement) ? document.activeElement.getAttribute("aria-label") : null;
  draw();
  if (focused !== null) {
    [...part.querySelectorAll("[aria-label]")]
      .find((control) => control.getAttribute("aria-label") === focused)
      ?.focus();
  }
}

function render() {
  if (queueCard === null) return;
  const body = queueCard.querySelector("tbody");
  rowsBuilt = Math.min(rows.length, Math.max(rowsBuilt, ROWS_A_PAGE));
  for (const row of rows.slice(rowsBuilt)) row.view = null;
  keepingFocus(body, () => body.replaceChildren(...rows.slice(0, rowsBuilt).map((row, i) => buildRow(row, i))));
  showRowCount();
}

// The next page of rows, pressed by the user or by scrolling near it.
function showMoreRows() {
  if (queueCard === null || rowsBuilt >= rows.length) return;
  const start = rowsBuilt;
  const next = rows.slice(start, start + ROWS_A_PAGE);
  rowsBuilt += next.length;
  queueCard.querySelector("tbody").append(...next.map((row, i) => buildRow(row, start + i)));
  showRowCount();
}

const moreRowsObserver = new IntersectionObserver(
  (entries) => {
    if (entries.some((entry) => entry.isIntersecting)) showMoreRows();
  },
  { rootMargin: "0px 0px 400px 0px" },
);

// The table tells a screen reader how many rows there are in all; the
// button says how many are not shown yet.
function showRowCount() {
  const table = queueCard.querySelector("#queueTable");
  table.setAttribute("aria-rowcount", String(rows.length + 1));
  const moreRows = queueCard.querySelector("#queueShowMore");
  const hidden = rows.length - rowsBuilt;
  moreRows.hidden = hidden === 0;
  moreRows.textContent = "Show more files (" + hidden + " not shown)";
  moreRowsObserver.disconnect();
  // Observed anew, so that a button still in view after a page fires again.
  if (hidden > 0) moreRowsObserver.observe(moreRows);
}

// A row is built once; its state, progress and actions change in place,
// inside boxes of a fixed size (styles.css). The web view then lays out
// only the box: a change that reached the table would lay out every row
// again, which in a queue of a thousand rows costs more than sending a
// row, several times a second.
function buildRow(row, index) {
  const tr = document.createElement("tr");
  // The heading row is the first.
  tr.setAttribute("aria-rowindex", String(index + 2));
  const name = document.createElement("th");
  name.scope = "row";
  name.textContent = row.file.name;
  if (row.note) name.title = row.note;
  const size = document.createElement("td");
  size.className = "queue-size";
  size.textContent = sizeText(row.file.size);
  tr.append(name, size);

  const cells = [
    ["os", () => osSelect(row.os, "OS of " + row.file.name)],
    ["packageName", () => textInput(row.packageName, "Package of " + row.file.name)],
    ["version", () => textInput(row.version, "Version of " + row.file.name)],
    ["distro", () => textInput(row.distro, "Distro of " + row.file.name)],
    ["release", () => textInput(row.release, "Release of " + row.file.name)],
  ];
  const controls = {};
  for (const [key, make] of cells) {
    const td = document.createElement("td");
    const control = make();
    controls[key] = control;
    control.addEventListener("change", () => {
      row[key] = control.value.trim();
      if (row.state === STATE.incomplete && missingValues(row).length === 0) row.state = STATE.waiting;
      if (key === "os") updateRow(row);
    });
    td.append(control);
    tr.append(td);
  }

  const state = document.createElement("td");
  const stateBox = document.createElement("div");
  stateBox.className = "queue-state-box";
  const stateText = document.createElement("span");
  stateText.className = "queue-state";
  stateBox.append(stateText);
  state.append(stateBox);
  const actions = document.createElement("td");
  const actionBox = document.createElement("div");
  actionBox.className = "queue-row-actions";
  actions.append(actionBox);
  tr.append(state, actions);
  row.view = { tr, controls, stateBox, stateText, bar: null, actionBox, actionsShown: "" };
  updateRow(row);
  return tr;
}

// Draws the row's state into the cells it was built with.
function updateRow(row) {
  const view = row.view;
  if (!view) return;
  view.tr.dataset.state = row.state;
  for (const [key, control] of Object.entries(view.controls)) {
    control.disabled = !editable(row) || ((key === "distro" || key === "release") && row.os !== LINUX);
  }
  // A reason may be long: that row's box grows to show it whole.
  view.stateBox.classList.toggle("queue-state-open", row.detail !== "");
  setText(view.stateText, row.state + (row.detail ? ": " + row.detail : ""));
  if (row.state === STATE.sending && view.bar === null) {
    view.bar = document.createElement("progress");
    view.bar.max = 100;
    view.bar.setAttribute("aria-label", "Progress of " + row.file.name);
    view.stateBox.append(view.bar);
  } else if (row.state !== STATE.sending && view.bar !== null) {
    view.bar.remove();
    view.bar = null;
  }
  if (row.state === STATE.sending && row.progress) showRowProgress(row);

  const offered = [];
  if (busy(row) || row.state === STATE.waiting) offered.push("Cancel");
  if ([STATE.failed, STATE.cancelled, STATE.incomplete, STATE.conflict].includes(row.state)) offered.push("Retry");
  if (offered.join() === view.actionsShown) return;
  view.actionsShown = offered.join();
  const act = { Cancel: () => cancelRow(row), Retry: () => retryRows([row]) };
  keepingFocus(view.actionBox, () =>
    view.actionBox.replaceChildren(...offered.map((text) => button(text, act[text], text + " " + row.file.name))),
  );
}

// Writes only a text that changed: every write makes the web view lay out.
function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

function cancelRow(row) {
  if (row.state === STATE.sending) {
    row.transfer?.cancel();
  } else if (busy(row)) {
    // Still asking the server: the row ends as soon as the answer is in.
    row.cancelRequested = true;
  } else if (row.state === STATE.waiting) {
    setState(row, STATE.cancelled);
  }
}

function onCancelAll() {
  for (const row of rows) cancelRow(row);
}

function retryRows(retried) {
  for (const row of retried) {
    row.state = STATE.waiting;
    row.detail = "";
    lookup?.forget(row);
    updateRow(row);
  }
  if (!running) runQueue();
}

function onRetryFailed() {
  retryRows(rows.filter((row) => row.state === STATE.failed));
}

function onClearFinished() {
  rows = rows.filter((row) => row.state !== STATE.stored && row.state !== STATE.alreadyStored);
  render();
}

function setState(row, state, detail = "") {
  row.state = state;
  row.detail = detail;
  row.progress = null;
  updateRow(row);
  if (running) {
    announce(row.file.name + ": " + state + (detail ? ": " + detail : ""));
    reportWaiting();
  }
}

function announce(text) {
  const announcer = queueCard?.querySelector("#queueAnnouncer");
  if (announcer) announcer.textContent = text;
}

function showRowProgress(row) {
  const { phase, done, total, bytesPerSecond } = row.progress;
  const percent = total > 0 ? Math.floor((done / total) * 100) : 100;
  row.view.bar.value = percent;
  setText(
    row.view.stateText,
    (phase === PHASE.hash ? STATE.checksum : STATE.sending) +
      " " +
      percent +
      "%, " +
      formatBytes(bytesPerSecond) +
      "/s",
  );
}

function onRowProgress(row, phase, done, total, bytesPerSecond) {
  if (row.state !== STATE.sending) return;
  const quarter = (value) => (total > 0 ? Math.floor((value / total) * 4) : 4);
  const before = row.progress;
  row.progress = { phase, done, total, bytesPerSecond };
  if (row.view?.bar) showRowProgress(row);
  if (phase === PHASE.send && before?.phase === PHASE.send && quarter(done) > quarter(before.done) && done < total) {
    announce(row.file.name + ": " + quarter(done) * 25 + "% sent");
  }
}

// The rows not yet finished that the shell does not run itself: the
// window's close question counts them with its own uploads.
let reportedWaiting = 0;
function reportWaiting() {
  const bridge = findBridge();
  const waiting = rows.filter(
    (row) => row.state === STATE.waiting || row.state === STATE.checking || row.state === STATE.checksum,
  ).length;
  if (bridge === null || waiting === reportedWaiting) return;
  reportedWaiting = waiting;
  bridge.postMessage(queueMessage(waiting)).catch(() => {});
}

// Asks the server first: a file it already holds is not sent again, and a
// different file under the same name is a conflict the user must settle.
async function processRow(endpoint, row) {
  row.cancelRequested = false;
  let found = null;
  try {
    found = await checkStored(lookup, row, () => setState(row, STATE.checksum));
  } catch {
    // The server refuses a second record of the same name itself (409):
    // when it cannot be asked first, the row is sent and the server decides.
  }
  if (row.cancelRequested) return setState(row, STATE.cancelled);
  if (found?.verdict === VERDICT.same) return setState(row, STATE.alreadyStored, found.detail);
  if (found?.verdict === VERDICT.different) return setState(row, STATE.conflict, found.detail);
  await sendRow(endpoint, row);
}

async function sendRow(endpoint, row) {
  const meta = {
    os: row.os,
    packageName: row.packageName,
    version: row.version,
    distro: row.distro,
    release: row.release,
  };
  setState(row, STATE.sending);
  row.transfer = startRowTransfer(endpoint, meta, row.file, (...progress) => onRowProgress(row, ...progress));
  try {
    const answer = await row.transfer.done;
    if (answer.ok) {
      lookup.noteStored(row);
      setState(row, STATE.stored);
    } else {
      setState(row, STATE.failed, "(" + answer.status + ") " + (serverReason(answer.body) ?? answer.body));
    }
  } catch (error) {
    if (error instanceof OperationCancelled) {
      setState(row, STATE.cancelled);
    } else {
      setState(row, STATE.failed, errorText(error));
    }
  } finally {
    row.transfer = null;
  }
}

const incompleteReason = (row) => {
  const missing = missingValues(row);
  return fileNameRefusal(row.file.name) || (missing.length > 0 ? "missing " + missing.join(", ") : "");
};

// The next waiting row, marked as taken; a row that lacks values is marked
// on the way and passed over. The server is asked about the rows after it
// already, as many as run at once.
function takeNextRow() {
  const at = rows.findIndex((row) => row.state === STATE.waiting);
  for (let index = at; index >= 0 && index < rows.length; index += 1) {
    const row = rows[index];
    if (row.state !== STATE.waiting) continue;
    const reason = incompleteReason(row);
    if (reason) {
      setState(row, STATE.incomplete, reason);
      continue;
    }
    setState(row, STATE.checking);
    askAhead(index + 1);
    return row;
  }
  return null;
}

function askAhead(from) {
  let asked = 0;
  for (let index = from; index < rows.length && asked < rowsAtOnce(); index += 1) {
    const row = rows[index];
    if (row.state !== STATE.waiting || incompleteReason(row)) continue;
    lookup.prefetch(row);
    asked += 1;
  }
}

// Sends every waiting row, as many at a time as the path allows; a failure
// stops only its row. Resolves to null: a queue's summary is its own
// status, not one success to refresh the filters after.
export async function runQueue() {
  const endpoint = usableEndpoint();
  if (!endpoint) return null;
  if (running) return null;
  running = true;
  lookup = new StoredLookup(
    endpoint,
    rows.map((row) => row.file.name),
  );
  uploadBtn.disabled = true;
  setStatus("Uploading queue...");
  reportWaiting();
  const worker = async () => {
    for (let row = takeNextRow(); row !== null; row = takeNextRow()) await processRow(endpoint, row);
  };
  try {
    await Promise.all(Array.from({ length: rowsAtOnce() }, worker));
  } finally {
    running = false;
    uploadBtn.disabled = false;
  }
  const count = (...states) => rows.filter((row) => states.includes(row.state)).length;
  const [stored, alreadyStored, failed] = [
    count(STATE.stored),
    count(STATE.alreadyStored),
    count(STATE.failed, STATE.incomplete, STATE.conflict),
  ];
  setStatus("Queue finished: " + stored + " stored, " + alreadyStored + " already stored, " + failed + " failed.");
  announce("Queue finished.");
  reportedWaiting = 0;
  findBridge()
    ?.postMessage(queueFinishedMessage(stored, alreadyStored, failed))
    .catch(() => {});
  return null;
}
