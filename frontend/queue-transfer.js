// One queue row's transfer: through the shell under a name of its own, so
// that rows run side by side, each with its own progress and Cancel (a file
// it did not see chosen handed over first); in a browser, from the page itself.

import { PHASE } from "./bridge-contract.js";
import { bridgeAvailable, sendRowThroughShell } from "./bridge-transfer.js";
import { sendFromPage } from "./browser-transfer.js";
import { OperationCancelled } from "./operation.js";
import { CANCELLED } from "./transfer-progress.js";

// The window sends two rows at a time: on two cores one row's hashing and
// the other's sending overlap, and a third would only share the disk. The
// page's own path reads a whole file into memory: one at a time.
export function rowsAtOnce() {
  return bridgeAvailable() ? 2 : 1;
}

let serial = 0;

// Starts the row's upload. `onProgress(phase, done, total, bytesPerSecond)`
// follows it. Returns `done`, the answer (rejected with OperationCancelled
// after `cancel()`), and `cancel`.
export function startRowTransfer(endpoint, meta, file, onProgress) {
  let cancel = () => {};
  const cancelled = new Promise((resolve) => {
    cancel = () => resolve(CANCELLED);
  });
  serial += 1;
  const upload = "row-" + serial;
  const done = (async () => {
    const native = bridgeAvailable()
      ? await sendRowThroughShell(endpoint, meta, file, upload, cancelled, onProgress)
      : null;
    const answer =
      native ??
      (await sendFromPage(
        endpoint,
        meta,
        file,
        cancelled,
        () => {},
        (label, sent, total, bytesPerSecond) => onProgress(PHASE.send, sent, total, bytesPerSecond),
      ));
    if (answer === CANCELLED) throw new OperationCancelled();
    return answer;
  })();
  return { done, cancel };
}
