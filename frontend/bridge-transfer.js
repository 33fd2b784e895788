// An upload sent by the shell from disk: the window's own bridge hashes and
// streams the file the user chose there, at full speed and any size.

import { OUTCOME, PHASE, PROGRESS_EVENT, cancelMessage, findBridge, startMessage } from "./bridge-contract.js";
import { UPLOAD_PATH } from "./endpoint.js";
import { markUnreachable } from "./operation.js";
import { CANCELLED, showUploadProgress } from "./transfer-progress.js";

const uploadBridge = findBridge();

export function bridgeAvailable() {
  return uploadBridge !== null;
}

// Asks the shell to send `file` (under the upload id `upload`, when given)
// and reads its final reply: null when the file is not one the shell saw,
// CANCELLED, or the server's answer; a failure to send throws.
async function sendStart(endpoint, meta, file, upload) {
  const reply = JSON.parse(
    await uploadBridge.postMessage(startMessage(new URL(endpoint + UPLOAD_PATH).href, meta, file, upload)),
  );
  if (reply.outcome === OUTCOME.notChosen) return null;
  if (reply.outcome === OUTCOME.cancelled) return CANCELLED;
  if (reply.outcome === OUTCOME.error) {
    const error = new Error(reply.message);
    throw reply.unreachable === true ? markUnreachable(error, endpoint) : error;
  }
  return { ok: reply.status >= 200 && reply.status <= 299, status: reply.status, body: reply.body };
}

// The shell's answer, CANCELLED, or null when the shell did not see the user
// choose this file (the page then sends it itself).
export async function sendThroughShell(endpoint, meta, file, cancelled, showProgress) {
  let sending = false;
  const onProgress = (event) => {
    // A queue row's upload names itself; the single upload never does.
    if (event.detail.upload !== undefined) return;
    const { phase, done, total, bytesPerSecond } = event.detail;
    if (phase === PHASE.send && !sending) {
      sending = true;
      showProgress("Uploading package...");
    }
    showUploadProgress(phase === PHASE.hash ? "Generating checksum" : "Sending", done, total, bytesPerSecond);
  };
  window.addEventListener(PROGRESS_EVENT, onProgress);
  cancelled.then(() => uploadBridge.postMessage(cancelMessage()));
  try {
    return await sendStart(endpoint, meta, file);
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
  cancelled.then(() => uploadBridge.postMessage(cancelMessage(upload)));
  try {
    return await sendStart(endpoint, meta, file, upload);
  } finally {
    window.removeEventListener(PROGRESS_EVENT, follow);
  }
}
