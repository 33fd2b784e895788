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

const recordKey = (version, fileName) => version + "\u0000" + fileName;

// The server's answers for one run of a queue. Rows of the same package
// share one list request, and a row's request goes out while the rows
// before it are still sending, so that no row waits for it at its turn.
// Of each answer only the records of the queue's file names are kept: a
// package may hold many thousands.
export class StoredLookup {
  constructor(endpoint, fileNames) {
    this.endpoint = endpoint;
    this.fileNames = new Set(fileNames);
    // By list query: { records: Promise<Map>, storedSince: Set of record keys }.
    this.answers = new Map();
  }

  // Starts the row's list request unless it is out already.
  prefetch(row) {
    this.recordsFor(row).catch(() => {});
  }

  // The record the server holds for the row's version and file name, or
  // null; throws with the reason when the server could not say.
  async storedRecord(row) {
    const records = await this.recordsFor(row);
    return records.get(recordKey(row.version, row.file.name)) ?? null;
  }

  // A row of this run is stored: an answer that came before does not hold
  // it, so another row of the same name and version asks again.
  noteStored(row) {
    this.answers.get(listQuery(row))?.storedSince.add(recordKey(row.version, row.file.name));
  }

  // The next row of this package asks the server afresh (a Retry: the user
  // may have changed something at the server).
  forget(row) {
    this.answers.delete(listQuery(row));
  }

  recordsFor(row) {
    const query = listQuery(row);
    const known = this.answers.get(query);
    if (known && !known.storedSince.has(recordKey(row.version, row.file.name))) return known.records;
    const answer = { records: this.fetchRecords(query), storedSince: new Set() };
    this.answers.set(query, answer);
    // A failed request is not kept: the next row of the package asks again.
    answer.records.catch(() => {
      if (this.answers.get(query) === answer) this.answers.delete(query);
    });
    return answer.records;
  }

  async fetchRecords(query) {
    const answer = await fetchText(this.endpoint, query);
    if (!answer.ok) throw new Error("the list request failed (" + answer.status + "): " + answer.body);
    const records = JSON.parse(answer.body)?.packages;
    const kept = new Map();
    if (!Array.isArray(records)) return kept;
    for (const record of records) {
      const fileName = String(record?.filename);
      if (!this.fileNames.has(fileName)) continue;
      const key = recordKey(String(record?.version), fileName);
      // The first of the server's records of a name and version, as before.
      if (!kept.has(key)) kept.set(key, record);
    }
    return kept;
  }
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

// The verdict on the row, with the text the user reads beside it, from the
// answers of `lookup`. `onHashing` is called before the file is read in full.
export async function checkStored(lookup, row, onHashing) {
  const record = await lookup.storedRecord(row);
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
