// The page's side of the upload bridge to the shell. The contract (handler,
// messages, replies, progress event, outcomes) is written down once, in
// shell/upload_bridge.md; the shell's side is shell/src/upload/bridge_contract.hpp.
// A test holds both sides to it.

export const BRIDGE_HANDLER = "stowbenchUpload";
export const PROGRESS_EVENT = "stowbench-upload-progress";

// The `outcome` of a reply.
export const OUTCOME = Object.freeze({
  response: "response",
  error: "error",
  cancelled: "cancelled",
  notChosen: "not-chosen",
  accepted: "accepted",
  described: "described",
  hashed: "hashed",
});

// Where a described file's suggested values come from.
export const SOURCE = Object.freeze({ package: "package", fileName: "file-name", none: "none" });

// The `phase` of a progress event.
export const PHASE = Object.freeze({ hash: "hash", send: "send" });

// The bridge of the window the page runs in under the name `handler` (the
// upload bridge's by default), or null in a browser or in a window whose
// shell has no such bridge.
export function findBridge(handler = BRIDGE_HANDLER) {
  return window.webkit?.messageHandlers?.[handler] ?? null;
}

// `upload` names the upload when several may run at once; its progress
// events then carry it, and a cancel that names it ends only that one.
// `body` names the server bridge's body the file's bytes were handed over
// in, for a file the shell did not see chosen.
export function startMessage(url, meta, file, upload, body) {
  return JSON.stringify({
    action: "start",
    url,
    os: meta.os,
    package: meta.packageName,
    version: meta.version,
    distro: meta.distro,
    release: meta.release,
    file: { name: file.name, size: file.size, lastModified: file.lastModified, type: file.type },
    ...(upload === undefined ? {} : { upload }),
    ...(body === undefined ? {} : { body }),
  });
}

export function cancelMessage(upload) {
  return JSON.stringify({ action: "cancel", ...(upload === undefined ? {} : { upload }) });
}

// How many queue rows wait for their turn, for the window's close question.
export function queueMessage(waiting) {
  return JSON.stringify({ action: "queue", waiting });
}

export function queueFinishedMessage(stored, alreadyStored, failed) {
  return JSON.stringify({ action: "queue-finished", stored, alreadyStored, failed });
}

export function describeMessage() {
  return JSON.stringify({ action: "describe" });
}

export function hashMessage(file) {
  return JSON.stringify({
    action: "hash",
    file: { name: file.name, size: file.size, lastModified: file.lastModified, type: file.type },
  });
}
