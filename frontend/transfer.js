// One upload's transfer, with its progress bar and Cancel: through the
// shell when the window offers it (a file it did not see chosen handed over
// first), else from the page.

import { bridgeAvailable, sendThroughShell } from "./bridge-transfer.js";
import { sendFromPage } from "./browser-transfer.js";
import { OperationCancelled } from "./operation.js";
import { CANCELLED, setUploadRunning } from "./transfer-progress.js";

// Ends the running upload (set while one runs), as the Cancel button does.
let cancelRunningUpload = null;

export function cancelUpload() {
  cancelRunningUpload?.();
}

export async function transferUpload(endpoint, meta, file, showProgress) {
  setUploadRunning(true);
  const cancelled = new Promise((resolve) => {
    cancelRunningUpload = () => resolve(CANCELLED);
  });
  try {
    const native = bridgeAvailable() ? await sendThroughShell(endpoint, meta, file, cancelled, showProgress) : null;
    const answer = native ?? (await sendFromPage(endpoint, meta, file, cancelled, showProgress));
    if (answer === CANCELLED) throw new OperationCancelled();
    return answer;
  } finally {
    cancelRunningUpload = null;
    setUploadRunning(false);
  }
}
