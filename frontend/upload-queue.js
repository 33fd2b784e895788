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
import { VERDICT, checkStored } from "./stored-check.js";
import { rowsAtOnce, startRowTransfer } from "./queue-transfer.js";
import { formatBytes } from "./transfer-progress.js";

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

export function queueOpen() {
  return queueCard !== null;
}

export function closeQueue() {
  queueCard?.remove();
  queueCard = null;
  rows = [];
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
  forAll.append(osAll, distroAll, releaseAll, setAll);
  card.append(forAll);

  const table = document.createElement("table");
  table.id = "queueTable";
  const caption = document.createElement("caption");
  caption.textContent = "Files to upload";
  const head = document.createElement("thead");
  const headRow = document.createElement("tr");
  for (const column of COLUMNS) {
    const th = document.createElement("th");
    th.scope = "col";
    th.textContent = column;
    headRow.append(th);
  }
  head.append(headRow);
  table.append(caption, head, document.createElement("tbody"));
  card.append(table);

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
    [...queueCard.querySelectorAll("tbody [aria-label]")]
      .find((control) => control.getAttribute("aria-label") === focused)
      ?.focus();
  }
}

function render() {
  if (queueCard === null) return;
  const body = queueCard.querySelector("tbody");
  keepingFocus(body, () => body.replaceChildren(...rows.map(renderRow)));
}

// A row's state changes once or more for each row sent: only that row is
// drawn anew, so a queue of a thousand rows costs no more per row than one
// of ten.
function renderOneRow(row) {
  if (row.tr?.isConnected !== true) return render();
  const old = row.tr;
  keepingFocus(old, () => old.replaceWith(renderRow(row)));
}

function renderRow(row) {
  const tr = document.createElement("tr");
  row.tr = tr;
  tr.dataset.state = row.state;
  const name = document.createElement("th");
  name.scope = "row";
  name.textContent = row.file.name;
  if (row.note) name.title = row.note;
  const size = document.createElement("td");
  size.textContent = formatBytes(row.file.size);
  tr.append(name, size);

  const cells = [
    ["os", () => osSelect(row.os, "OS of " + row.file.name)],
    ["packageName", () => textInput(row.packageName, "Package of " + row.file.name)],
    ["version", () => textInput(row.version, "Version of " + row.file.name)],
    ["distro", () => textInput(row.distro, "Distro of " + row.file.name)],
    ["release", () => textInput(row.release, "Release of " + row.file.name)],
  ];
  for (const [key, make] of cells) {
    const td = document.createElement("td");
    const control = make();
    control.disabled = !editable(row) || ((key === "distro" || key === "release") && row.os !== LINUX);
    control.addEventListener("change", () => {
      row[key] = control.value.trim();
      if (row.state === STATE.incomplete && missingValues(row).length === 0) row.state = STATE.waiting;
      if (key === "os") renderOneRow(row);
    });
    td.append(control);
    tr.append(td);
  }

  const state = document.createElement("td");
  const stateText = document.createElement("span");
  stateText.className = "queue-state";
  stateText.textContent = row.state + (row.detail ? ": " + row.detail : "");
  state.append(stateText);
  row.view = null;
  if (row.state === STATE.sending) {
    const bar = document.createElement("progress");
    bar.max = 100;
    bar.setAttribute("aria-label", "Progress of " + row.file.name);
    state.append(bar);
    row.view = { bar, text: stateText };
    if (row.progress) showRowProgress(row);
  }
  const actions = document.createElement("td");
  if (busy(row) || row.state === STATE.waiting) {
    actions.append(button("Cancel", () => cancelRow(row), "Cancel " + row.file.name));
  }
  if ([STATE.failed, STATE.cancelled, STATE.incomplete, STATE.conflict].includes(row.state)) {
    actions.append(button("Retry", () => retryRows([row]), "Retry " + row.file.name));
  }
  tr.append(state, actions);
  return tr;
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
  }
  render();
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
  renderOneRow(row);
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
  row.view.text.textContent =
    (phase === PHASE.hash ? STATE.checksum : STATE.sending) +
    " " +
    percent +
    "%, " +
    formatBytes(bytesPerSecond) +
    "/s";
}

function onRowProgress(row, phase, done, total, bytesPerSecond) {
  if (row.state !== STATE.sending) return;
  const quarter = (value) => (total > 0 ? Math.floor((value / total) * 4) : 4);
  const before = row.progress;
  row.progress = { phase, done, total, bytesPerSecond };
  if (row.view) showRowProgress(row);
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
    found = await checkStored(endpoint, row, () => setState(row, STATE.checksum));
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

// The next waiting row, marked as taken; a row that lacks values is marked
// on the way and passed over.
function takeNextRow() {
  for (const row of rows) {
    if (row.state !== STATE.waiting) continue;
    const missing = missingValues(row);
    const nameRefusal = fileNameRefusal(row.file.name);
    if (missing.length > 0 || nameRefusal) {
      setState(row, STATE.incomplete, nameRefusal || "missing " + missing.join(", "));
      continue;
    }
    setState(row, STATE.checking);
    return row;
  }
  return null;
}

// Sends every waiting row, as many at a time as the path allows; a failure
// stops only its row. Resolves to null: a queue's summary is its own
// status, not one success to refresh the filters after.
export async function runQueue() {
  const endpoint = usableEndpoint();
  if (!endpoint) return null;
  if (running) return null;
  running = true;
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
