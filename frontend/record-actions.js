// What a row of the package table offers: copying its digest or a check
// line, downloading its file (a link in a browser, the shell in the window:
// row-download.js), and deleting the record after a question.

import { getServerUrl } from "./endpoint.js";
import { LINUX, fetchText, runOperation } from "./operation.js";
import { forgetShownRecord, listedChoices, refreshFiltersAfter } from "./package-list.js";
import { recordOfRow, removeRow } from "./package-table.js";
import { checkLine, digestOf, recordIdentity, recordName } from "./record-format.js";
import { cancelRowDownload, downloadRow } from "./row-download.js";
import { setStatus } from "./status.js";

const deleteDialog = document.getElementById("deleteDialog");
const deleteQuestion = document.getElementById("deleteQuestion");
const confirmDeleteBtn = document.getElementById("confirmDeleteBtn");
const cancelDeleteBtn = document.getElementById("cancelDeleteBtn");

function identityQuery(identity) {
  const query = new URLSearchParams();
  query.append("os", identity.os);
  query.append("package", identity.packageName);
  query.append("version", identity.version);
  if (identity.os === LINUX) {
    query.append("distro", identity.distro);
    query.append("release", identity.release);
  }
  return query;
}

// The address of a record's package file on the server at `endpoint`.
export function downloadAddress(endpoint, record, choices) {
  const identity = recordIdentity(record, choices);
  const query = identityQuery(identity);
  query.append("file", identity.fileName);
  return endpoint + "/packages/download?" + query.toString();
}

// The table's Download link of `record`, in a browser.
export function downloadLinkFor(record) {
  const choices = listedChoices();
  return choices === null ? null : { href: downloadAddress(getServerUrl(), record, choices) };
}

async function copyText(value) {
  try {
    await navigator.clipboard.writeText(value);
    return;
  } catch (clipboardError) {
    // Without the asynchronous clipboard (an engine that refuses it), the
    // page copies from a selection as editors always have.
  }
  const holder = document.createElement("textarea");
  holder.value = value;
  holder.setAttribute("readonly", "");
  holder.className = "copy-holder";
  document.body.append(holder);
  holder.select();
  const copied = document.execCommand("copy");
  holder.remove();
  if (!copied) {
    throw new Error("the clipboard refused the text");
  }
}

async function copyFromRow(record, what) {
  const digest = digestOf(record);
  const fileName = typeof record.filename === "string" ? record.filename : "";
  const value = what === "copy-digest" ? digest : checkLine(digest, fileName);
  const copied = what === "copy-digest" ? "the SHA-256 of " : "a sha256sum -c line for ";
  try {
    await copyText(value);
    setStatus("Copied " + copied + fileName + ".");
  } catch (error) {
    setStatus("Copy error: " + String(error));
  }
}

// Asks the question in the page's own dialog; resolves to true for Delete.
function confirmDelete(question) {
  deleteQuestion.textContent = question;
  return new Promise((resolve) => {
    const answer = (confirmed) => () => {
      confirmDeleteBtn.onclick = null;
      cancelDeleteBtn.onclick = null;
      deleteDialog.onclose = null;
      deleteDialog.close();
      resolve(confirmed);
    };
    confirmDeleteBtn.onclick = answer(true);
    cancelDeleteBtn.onclick = answer(false);
    // Escape closes the dialog: a No.
    deleteDialog.onclose = answer(false);
    deleteDialog.showModal();
    cancelDeleteBtn.focus();
  });
}

// After a row goes, the keyboard stays in the table: on the next row's
// Delete, else the previous row's, else the table's load button.
function focusAfterRemoval(row) {
  const neighbour = row.nextElementSibling ?? row.previousElementSibling;
  const target = neighbour?.querySelector('[data-action="delete"]') ?? document.getElementById("loadListBtn");
  target.focus();
}

async function deleteRow(row, record, button) {
  const choices = listedChoices();
  if (choices === null) {
    return;
  }
  const identity = recordIdentity(record, choices);
  const name = recordName(identity);
  const confirmed = await confirmDelete("Delete " + name + "? This removes both files from the server.");
  if (!confirmed) {
    button.focus();
    return;
  }
  const query = identityQuery(identity);
  query.append("filename", identity.fileName);
  const serial = await runOperation({
    word: "Delete",
    screen: "list",
    button,
    progress: "Deleting " + name + "...",
    request: (endpoint) => fetchText(endpoint, "/packages?" + query.toString(), { method: "DELETE" }),
    succeeded: () => {
      if (row.isConnected) {
        focusAfterRemoval(row);
        removeRow(row);
        forgetShownRecord();
      }
      return "Deleted " + name + ".";
    },
  });
  if (serial !== null) {
    await refreshFiltersAfter(serial);
  }
}

// One handler for every row's buttons.
export function onTableClick(event) {
  const button = event.target.closest("button[data-action]");
  const row = button?.closest("tr");
  const record = row ? recordOfRow(row) : undefined;
  if (record === undefined) {
    return;
  }
  const action = button.dataset.action;
  if (action === "delete") {
    deleteRow(row, record, button);
  } else if (action === "copy-digest" || action === "copy-check-line") {
    copyFromRow(record, action);
  } else if (action === "download") {
    downloadRow(row, record, button);
  } else if (action === "cancel-download") {
    cancelRowDownload(button);
  }
}
