// An upload sent by the shell from disk: the window's own bridge hashes and
// streams the file the user chose there, at full speed and any size. A
// file it did not see chosen the page hands over first; the shell then
// sends that copy the same way.

import { OUTCOME, PHASE, PROGRESS_EVENT, cancelMessage, findBridge, startMessage } from "./bridge-contract.js";
import { UPLOAD_PATH } from "./endpoint.js";
import { markUnreachable } from "./operation.js";
import { findServerBridge } from "./server-bridge.js";
import { dropHandedFile, handFileToShell } from "./shell-body-transfer.js";
import { CANCELLED, showUploadProgress } from "./transfer-progress.js";

const uploadBridge = findBridge();

export function bridgeAvailable() {
  return uploadBridge !== null;
}

function askStart(endpoint, meta, file, upload, body) {
  return uploadBridge
    .postMessage(startMessage(new URL(endpoint + UPLOAD_PATH).href, meta, file, upload, body))
    .then((text) => JSON.parse(text));
}

// Asks the shell to send `file` (under the upload id `upload`, when given)
// and reads its final reply: CANCELLED, or the server's answer; a failure
// to send throws. A file the shell did not see chosen is handed over first
// (`showProgress(PHASE.send, done, total, bytesPerSecond)` follows that);
// null when the window has no way to take it (the page then sends it
// itself). `stopped()` says whether the upload's cancel was already sent.
async function sendStart(endpoint, meta, file, upload, cancelled, stopped, showProgress) {
  let reply = await askStart(endpoint, meta, file, upload);
  if (reply.outcome === OUTCOME.notChosen) {
    const serverBridge = findServerBridge();
    if (serverBridge === null) return null;
    const body = await handFileToShell(serverBridge, file, cancelled, (done, total, bytesPerSecond) =>
      showProgress(PHASE.send, done, total, bytesPerSecond),
    );
    if (body === CANCELLED) return CANCELLED;
    // A cancel sent before this start would not reach it.
    if (stopped()) {
      dropHandedFile(serverBridge, body);
      return CANCELLED;
    }
    reply = await askStart(endpoint, meta, file, upload, body);
    // A start refused before it took the body leaves it open.
    if (reply.outcome === OUTCOME.error) dropHandedFile(serverBridge, body);
  }
  if (reply.outcome === OUTCOME.cancelled) return CANCELLED;
  if (reply.outcome === OUTCOME.error) {
    const error = new Error(reply.message);
    throw reply.unreachable === true ? markUnreachable(error, endpoint) : error;
  }
  return { ok: reply.status >= 200 && reply.status <= 299, status: reply.status, body: reply.body };
}

// Sends the upload's cancel once it is cancelled; returns whether it was.
function cancelWhen(cancelled, upload) {
  let sent = false;
  cancelled.then(() => {
    sent = true;
    uploadBridge.postMessage(cancelMessage(upload));
  });
  return () => sent;
}

// The shell's answer, CANCELLED, or null when the window cannot take a file
// it did not see chosen (the page then sends it itself).
export async function sendThroughShell(endpoint, meta, file, cancelled, showProgress) {
  let sending = false;
  const show = (phase, done, total, bytesPerSecond) => {
    if (phase === PHASE.send && !sending) {
      sending = true;
      showProgress("Uploading package...");
    }
    showUploadProgress(phase === PHASE.hash ? "Generating checksum" : "Sending", done, total, bytesPerSecond);
  };
  const onProgress = (event) => {
    // A queue row's upload names itself; the single upload never does.
    if (event.detail.upload !== undefined) return;
    const { phase, done, total, bytesPerSecond } = event.detail;
    show(phase, done, total, bytesPerSecond);
  };
  window.addEventListener(PROGRESS_EVENT, onProgress);
  const stopped = cancelWhen(cancelled);
  try {
    return await sendStart(endpoint, meta, file, undefined, cancelled, stopped, show);
  } finally {
    window.removeEventListener(PROGRESS_EVENT, onProgress);
  }
}

// One queue row's upload through the shell, named `upload` so that several
// run at once; `onProgress(phase, done, total, bytesPerSecond)` follows it.
// Resolves as sendThroughShell does.
export async function sendRowThroughShell(endpoint, meta, file, upload, cancelled, onProgress) {
  const follow = (event) => {
    if (event.detail.upload !== upload) return;
    const { phase, done, total, bytesPerSecond } = event.detail;
    onProgress(phase, done, total, bytesPerSecond);
  };
  window.addEventListener(PROGRESS_EVENT, follow);
  const stopped = cancelWhen(cancelled, upload);
  try {
    return await sendStart(endpoint, meta, file, upload, cancelled, stopped, onProgress);
  } finally {
    window.removeEventListener(PROGRESS_EVENT, follow);
  }
}
