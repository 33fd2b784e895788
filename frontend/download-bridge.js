// The page's side of the download bridge: inside the program's window a
// row's Download is saved by the shell, which asks where, fetches the file
// and checks it against the record. The contract is written down in
// shell/download_bridge.md; the shell's side is
// shell/src/download/download_bridge_contract.hpp. A test holds both to it.

import { findBridge } from "./bridge-contract.js";

export const DOWNLOAD_HANDLER = "stowbenchDownload";
export const DOWNLOAD_PROGRESS_EVENT = "stowbench-download-progress";

// The `outcome` of a reply.
export const DOWNLOAD_OUTCOME = Object.freeze({
  saved: "saved",
  mismatch: "mismatch",
  declined: "declined",
  cancelled: "cancelled",
  response: "response",
  error: "error",
  accepted: "accepted",
});

// The download bridge of the window the page runs in, or null in a browser
// (or in a window whose shell does not download).
export function findDownloadBridge() {
  return findBridge(DOWNLOAD_HANDLER);
}

// `identity` as recordIdentity gives it; `digest` the record's SHA-256 or null.
export function downloadMessage(id, server, identity, digest, hasChecksumFile) {
  return JSON.stringify({
    action: "download",
    id,
    server,
    os: identity.os,
    package: identity.packageName,
    version: identity.version,
    distro: identity.distro,
    release: identity.release,
    file: identity.fileName,
    sha256: digest ?? "",
    checksumFile: hasChecksumFile,
  });
}

export function cancelDownloadMessage(id) {
  return JSON.stringify({ action: "cancel", id });
}

// Sends `message` and reads the reply; a reply that is not JSON becomes an
// error reply, so the caller has one shape to look at.
export async function askDownloadBridge(bridge, message) {
  const text = await bridge.postMessage(message);
  try {
    return JSON.parse(text);
  } catch (error) {
    return { outcome: DOWNLOAD_OUTCOME.error, message: "the shell's reply is not JSON: " + String(text) };
  }
}
