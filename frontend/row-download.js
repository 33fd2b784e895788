// A row's Download inside the program's window: the shell asks where to
// save and fetches the file, checked against the record; the row shows the
// progress with bytes and a Cancel, a screen reader hears each quarter, and
// the outcome stays beside the button.

import {
  DOWNLOAD_OUTCOME,
  askDownloadBridge,
  cancelDownloadMessage,
  downloadMessage,
  findDownloadBridge,
} from "./download-bridge.js";
import { OperationCancelled, markUnreachable, runOperation } from "./operation.js";
import { listedChoices } from "./package-list.js";
import { digestOf, recordIdentity } from "./record-format.js";
import { noteAnswerStatus, noteRequestError } from "./token.js";
import { formatBytes } from "./transfer-progress.js";

const announcer = document.getElementById("downloadAnnouncer");

// What the row says once a download has ended, by outcome.
const ROW_NOTES = Object.freeze({
  [DOWNLOAD_OUTCOME.saved]: "Saved (verified)",
  [DOWNLOAD_OUTCOME.mismatch]: "Not saved: checksum mismatch",
  [DOWNLOAD_OUTCOME.cancelled]: "Cancelled; Download resumes",
  [DOWNLOAD_OUTCOME.error]: "Not saved",
});

// The running downloads by their names: the row, the file, what was said.
const running = new Map();
let downloadCount = 0;

// Why the shell got no file, shown as its message alone.
class DownloadError extends Error {
  toString() {
    return this.message;
  }
}

function actionsOf(row) {
  return row.querySelector(".actions-cell");
}

function setRowNote(row, text) {
  const cell = actionsOf(row);
  let note = cell.querySelector(".row-note");
  if (text === "") {
    note?.remove();
    return;
  }
  if (note === null) {
    note = document.createElement("span");
    note.className = "row-note";
    cell.append(note);
  }
  note.textContent = text;
}

// The progress bar, its bytes and Cancel, made when the first bytes move.
function progressOf(download) {
  const cell = actionsOf(download.row);
  let shown = cell.querySelector(".row-download");
  if (shown === null) {
    shown = document.createElement("span");
    shown.className = "row-download";
    const bar = document.createElement("progress");
    bar.setAttribute("aria-label", "Download of " + download.fileName);
    const bytes = document.createElement("span");
    bytes.className = "row-bytes";
    const cancel = document.createElement("button");
    cancel.type = "button";
    cancel.className = "row-button";
    cancel.textContent = "Cancel";
    cancel.setAttribute("aria-label", "Cancel the download of " + download.fileName);
    cancel.dataset.action = "cancel-download";
    cancel.dataset.download = download.id;
    shown.append(bar, bytes, cancel);
    cell.querySelector('[data-action="download"]').after(shown);
  }
  return shown;
}

function announce(text) {
  announcer.textContent = text;
}

// A progress event of the shell: the row's bar and bytes, a quarter said.
export function onDownloadProgress(event) {
  const detail = event.detail ?? {};
  const download = running.get(detail.id);
  if (download === undefined) {
    return;
  }
  if (!download.started) {
    download.started = true;
    download.showProgress("Downloading " + download.fileName + "...");
  }
  if (!download.row.isConnected) {
    return;
  }
  const done = Number(detail.done) || 0;
  // Until the server says the length, the record's size stands for it.
  const total = typeof detail.total === "number" ? detail.total : download.size;
  const shown = progressOf(download);
  const bar = shown.querySelector("progress");
  const bytes = shown.querySelector(".row-bytes");
  if (total !== null && total > 0) {
    bar.max = total;
    bar.value = Math.min(done, total);
    bytes.textContent = formatBytes(done) + " of " + formatBytes(total);
    const quarter = Math.floor((Math.min(done, total) / total) * 4);
    if (quarter > download.quarter && quarter < 4) {
      download.quarter = quarter;
      announce("Downloading " + download.fileName + ": " + quarter * 25 + "%");
    }
  } else {
    bar.removeAttribute("value");
    bytes.textContent = formatBytes(done);
  }
}

function endRow(download, outcome, status) {
  running.delete(download.id);
  download.row.querySelector(".row-download")?.remove();
  // A refusal names its status, so the row says why beside its button.
  const note = outcome === DOWNLOAD_OUTCOME.response ? "Not saved: refused (" + status + ")" : ROW_NOTES[outcome];
  setRowNote(download.row, note ?? "");
}

// The text the status line shows for a reply that ended without a refusal.
function endText(reply, fileName) {
  if (reply.outcome === DOWNLOAD_OUTCOME.saved) {
    return "Saved " + String(reply.name ?? fileName) + " (verified)";
  }
  if (reply.outcome === DOWNLOAD_OUTCOME.mismatch) {
    return (
      "Not saved: " +
      fileName +
      " does not match the server's checksum, so the partial file was removed.\n" +
      String(reply.message ?? "")
    );
  }
  return "Not saved: no place was chosen for " + fileName + ".";
}

async function askShell(bridge, download, message, endpoint) {
  let reply;
  try {
    reply = await askDownloadBridge(bridge, message);
  } catch (error) {
    throw new DownloadError(String(error));
  }
  switch (reply.outcome) {
    case DOWNLOAD_OUTCOME.saved:
    case DOWNLOAD_OUTCOME.mismatch:
    case DOWNLOAD_OUTCOME.declined:
      return { ok: true, status: 200, body: reply };
    case DOWNLOAD_OUTCOME.cancelled:
      throw new OperationCancelled();
    case DOWNLOAD_OUTCOME.response: {
      const status = Number(reply.status);
      const body = String(reply.body ?? "");
      noteAnswerStatus(endpoint, "read", status, body);
      return { ok: false, status, body };
    }
    default: {
      const text = String(reply.message ?? "the shell sent no answer");
      noteRequestError(endpoint, text);
      const error = new DownloadError(text);
      throw reply.unreachable === true ? markUnreachable(error, endpoint) : error;
    }
  }
}

// Downloads the row's file through the shell; nothing happens without the
// bridge or a loaded list.
export async function downloadRow(row, record, button) {
  const bridge = findDownloadBridge();
  const choices = listedChoices();
  if (bridge === null || choices === null) {
    return;
  }
  const identity = recordIdentity(record, choices);
  downloadCount += 1;
  const download = {
    id: "download-" + downloadCount,
    row,
    fileName: identity.fileName,
    size: typeof record.size === "number" ? record.size : null,
    quarter: 0,
    started: false,
    showProgress: () => {},
  };
  let outcome = "";
  let status = 0;
  await runOperation({
    word: "Download",
    screen: "list",
    button,
    progress: "Choose where to save " + identity.fileName + ".",
    request: async (endpoint, showProgress) => {
      setRowNote(row, "");
      download.showProgress = showProgress;
      running.set(download.id, download);
      const hasChecksumFile = typeof record.checksum_filename === "string" && record.checksum_filename !== "";
      const message = downloadMessage(download.id, endpoint, identity, digestOf(record), hasChecksumFile);
      try {
        const answer = await askShell(bridge, download, message, endpoint);
        outcome = answer.ok ? answer.body.outcome : DOWNLOAD_OUTCOME.response;
        status = answer.status;
        return answer;
      } catch (error) {
        outcome = error instanceof OperationCancelled ? DOWNLOAD_OUTCOME.cancelled : DOWNLOAD_OUTCOME.error;
        throw error;
      } finally {
        endRow(download, outcome, status);
      }
    },
    succeeded: (reply) => endText(reply, identity.fileName),
  });
}

// The row's Cancel: the shell stops the transfer and keeps the part.
export function cancelRowDownload(button) {
  const bridge = findDownloadBridge();
  const id = button.dataset.download;
  if (bridge === null || !running.has(id)) {
    return;
  }
  button.disabled = true;
  bridge.postMessage(cancelDownloadMessage(id));
}
