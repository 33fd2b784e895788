// Whether a queue row's file is already at the server, asked before the row
// is sent: the list request for the row's package, then the record of the
// same version and file name, compared by SHA-256 (or, when the server's
// records carry none, by size).

import { OUTCOME, findBridge, hashMessage } from "./bridge-contract.js";
import { sha256InPage } from "./browser-transfer.js";
import { LINUX, fetchText } from "./operation.js";

export const VERDICT = Object.freeze({
  absent: "absent",
  same: "same",
  different: "different",
});

// The list request with the row's identity, in the order every server reads.
function listQuery(row) {
  const query = new URLSearchParams();
  query.append("os", row.os);
  query.append("package", row.packageName);
  if (row.os === LINUX) {
    query.append("distro", row.distro);
    query.append("release", row.release);
  }
  return "/packages?" + query.toString();
}

// The record the server holds for the row's version and file name, or null;
// throws with the reason when the server could not say.
async function storedRecord(endpoint, row) {
  const answer = await fetchText(endpoint, listQuery(row));
  if (!answer.ok) throw new Error("the list request failed (" + answer.status + "): " + answer.body);
  const records = JSON.parse(answer.body)?.packages;
  if (!Array.isArray(records)) return null;
  return (
    records.find((record) => String(record?.version) === row.version && String(record?.filename) === row.file.name) ??
    null
  );
}

// The chosen file's SHA-256: the shell reads it from disk with the digest
// its uploads use; in a browser, or for a file the shell did not see
// chosen, the page reads it itself.
async function fileSha256(file) {
  const bridge = findBridge();
  let shellReason = null;
  if (bridge !== null) {
    const reply = JSON.parse(await bridge.postMessage(hashMessage(file)));
    if (reply.outcome === OUTCOME.hashed) return reply.sha256;
    if (reply.outcome === OUTCOME.error) shellReason = reply.message;
  }
  if (file instanceof Blob) return sha256InPage(file);
  throw new Error(shellReason ?? "the file " + file.name + " can no longer be read; choose it again");
}

// The verdict on the row, with the text the user reads beside it.
// `onHashing` is called before the file is read in full.
export async function checkStored(endpoint, row, onHashing) {
  const record = await storedRecord(endpoint, row);
  if (record === null) return { verdict: VERDICT.absent, detail: "" };
  const name = row.file.name;
  if (typeof record.sha256 === "string" && record.sha256 !== "") {
    onHashing();
    const sha256 = await fileSha256(row.file);
    return sha256.toLowerCase() === record.sha256.toLowerCase()
      ? { verdict: VERDICT.same, detail: "" }
      : { verdict: VERDICT.different, detail: "a different file is stored as " + name };
  }
  // A server that keeps no checksum in its records: name and size are all
  // there is to compare, and the user is told so.
  if (typeof record.size === "number") {
    return record.size === row.file.size
      ? { verdict: VERDICT.same, detail: "same name and size; the server gives no checksum to compare" }
      : {
          verdict: VERDICT.different,
          detail: "a different file is stored as " + name + " (its size differs; the server gives no checksum)",
        };
  }
  return {
    verdict: VERDICT.different,
    detail: "a file is stored as " + name + "; the server gives neither its checksum nor its size to compare",
  };
}
