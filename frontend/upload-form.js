// The upload screen's form: the metadata fields, their checks in order, and
// the Upload action.

import { LINUX, followLinuxChoice, runOperation } from "./operation.js";
import { chosenPackageFile } from "./package-file.js";
import { transferUpload } from "./transfer.js";

const osSelect = document.getElementById("os");
const distroInput = document.getElementById("distro");
const releaseInput = document.getElementById("release");
const packageInput = document.getElementById("package");
const versionInput = document.getElementById("version");
const uploadBtn = document.getElementById("uploadBtn");

export function updateLinuxFields() {
  followLinuxChoice(osSelect, distroInput, releaseInput);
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
    return "Please drop a package file.";
  }
  if (!meta.os || !meta.packageName || !meta.version) {
    return "os, package and version are required.";
  }
  if (meta.os === LINUX && (!meta.distro || !meta.release)) {
    return "distro and release are required for linux.";
  }
  return "";
}

// Resolves to the serial of the success message, or null (see runOperation).
export function uploadPackage() {
  // Taken at the click: later choices and edits must not change this run.
  const file = chosenPackageFile();
  const meta = readUploadMetadata();
  return runOperation({
    word: "Upload",
    button: uploadBtn,
    check: () => checkUpload(file, meta),
    progress: "Generating checksum...",
    request: (endpoint, showProgress) => transferUpload(endpoint, meta, file, showProgress),
    succeeded: (body) => "Upload succeeded:\n" + body,
  });
}
