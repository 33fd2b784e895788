// The upload screen's form: the metadata fields, their checks in order, and
// the Upload action.

import { LINUX, followLinuxChoice, runOperation, serverReason } from "./operation.js";
import { chosenPackageFile } from "./package-file.js";
import { fileNameRefusal } from "./file-name-rules.js";
import { transferUpload } from "./transfer.js";
import { formatBytes } from "./transfer-progress.js";
import { queueOpen, runQueue } from "./upload-queue.js";

const osSelect = document.getElementById("os");
const distroInput = document.getElementById("distro");
const releaseInput = document.getElementById("release");
const packageInput = document.getElementById("package");
const versionInput = document.getElementById("version");
const uploadBtn = document.getElementById("uploadBtn");

// The metadata fields by their key in readUploadMetadata, with their labels.
const FIELDS = [
  ["os", osSelect, "OS"],
  ["distro", distroInput, "Distro"],
  ["release", releaseInput, "Release"],
  ["packageName", packageInput, "Package Name"],
  ["version", versionInput, "Version"],
];

export function updateLinuxFields() {
  followLinuxChoice(osSelect, distroInput, releaseInput);
  // A field that is not asked for shows no sample value.
  for (const input of [distroInput, releaseInput]) {
    input.dataset.sample ??= input.placeholder;
    input.placeholder = input.disabled ? "" : input.dataset.sample;
  }
}

// Marks exactly the fields named by key as missing, moves the focus to the
// first, and gives the line that names them.
function markMissing(keys) {
  const missing = FIELDS.filter(([key]) => keys.includes(key));
  for (const [key, control] of FIELDS) {
    if (keys.includes(key)) {
      control.setAttribute("aria-invalid", "true");
    } else {
      control.removeAttribute("aria-invalid");
    }
  }
  if (missing.length === 0) return "";
  missing[0][1].focus();
  return "\nMissing: " + missing.map(([, , label]) => label).join(", ") + ".";
}

// A marked field loses its mark once the user types into it.
export function onMetadataInput(event) {
  if (event.target.value.trim() !== "") {
    event.target.removeAttribute("aria-invalid");
  }
}

function readUploadMetadata() {
  return {
    os: osSelect.value.trim(),
    distro: distroInput.value.trim(),
    release: releaseInput.value.trim(),
    packageName: packageInput.value.trim(),
    version: versionInput.value.trim(),
  };
}

function checkUpload(file, meta) {
  if (!file) {
    return { message: "Please drop a package file.", about: "file" };
  }
  const nameRefusal = fileNameRefusal(file.name);
  if (nameRefusal) {
    return nameRefusal;
  }
  const empty = (keys) => keys.filter((key) => !meta[key]);
  const required = empty(["os", "packageName", "version"]);
  if (required.length > 0) {
    return "os, package and version are required." + markMissing(required);
  }
  const linux = empty(["distro", "release"]);
  if (meta.os === LINUX && linux.length > 0) {
    return "distro and release are required for linux." + markMissing(linux);
  }
  markMissing([]);
  return "";
}

// The version with its last number raised ("1.0.8" gives "1.0.9"), or null
// when it does not end in a number.
function nextVersion(version) {
  const match = /^(.*?)(\d+)$/.exec(version);
  return match ? match[1] + String(BigInt(match[2]) + 1n) : null;
}

// "... exceeds the limit of N bytes" in the server's answer to a body too
// large, and the size it names, if it does.
function sizesOfRefusal(reason) {
  const limit = /limit of (\d+) bytes/.exec(reason ?? "");
  const size = /body of (\d+) bytes/.exec(reason ?? "");
  return { limit: limit ? Number(limit[1]) : null, size: size ? Number(size[1]) : null };
}

// What a refused upload means and what to do about it.
function explainUploadFailure(meta, status, body) {
  const reason = serverReason(body);
  if (status === 413) {
    const { limit, size } = sizesOfRefusal(reason);
    if (limit === null) return "The server refused the upload as too large.";
    return (
      "The server takes uploads of at most " +
      formatBytes(limit) +
      (size === null ? "." : "; this one is " + formatBytes(size) + ".")
    );
  }
  if (reason === null) return "";
  if (status === 409) {
    const next = nextVersion(meta.version);
    return (
      meta.packageName +
      " " +
      meta.version +
      " is already in the repository (" +
      reason +
      "). Raise the version" +
      (next ? ", for example to " + next + "," : "") +
      " to upload this file."
    );
  }
  return "The server says: " + reason;
}

// Resolves to the serial of the success message, or null (see runOperation).
export function uploadPackage() {
  if (queueOpen()) return runQueue();
  // Taken at the click: later choices and edits must not change this run.
  const file = chosenPackageFile();
  const meta = readUploadMetadata();
  return runOperation({
    word: "Upload",
    screen: "upload",
    button: uploadBtn,
    check: () => checkUpload(file, meta),
    progress: "Generating checksum...",
    request: (endpoint, showProgress) => transferUpload(endpoint, meta, file, showProgress),
    succeeded: (body) => "Upload succeeded:\n" + body,
    explain: (status, body) => explainUploadFailure(meta, status, body),
  });
}
