// The package file to upload, chosen with the picker or dropped on the drop
// zone; the latest choice wins and is never cleared.

import { clearCheckStatus, setStatus } from "./status.js";
import { forgetQueue, openQueue, openQueueIfFolder } from "./upload-queue.js";
import { findBridge } from "./bridge-contract.js";
import { CHECKSUM_SUFFIX } from "./file-name-rules.js";

const dropZone = document.getElementById("dropZone");
const dropZoneFile = document.getElementById("dropZoneFile");
const dropFileInput = document.getElementById("dropFileInput");
const packageFileInput = document.getElementById("packageFileInput");
const packageFileName = document.getElementById("packageFileName");
const checksumFileName = document.getElementById("checksumFileName");

let selectedPackageFile = null;

// True from a drop that the engine hands to the drop zone's file input until
// that input reports its files (or the drop turns out to hold none).
let dropAwaitingInput = false;

export function chosenPackageFile() {
  return selectedPackageFile;
}

function assignPackageFile(file) {
  if (!file) {
    return;
  }
  selectedPackageFile = file;
  clearCheckStatus("file");
  dropZoneFile.textContent = "Chosen file: " + file.name;
  packageFileName.textContent = file.name;
  checksumFileName.textContent = file.name + CHECKSUM_SUFFIX + " (auto)";
}

// Two or more package files open the queue; one keeps the single-file flow.
function assignChosenFiles(packageFiles) {
  if (packageFiles.length >= 2) {
    openQueue(packageFiles);
    return;
  }
  forgetQueue();
  assignPackageFile(packageFiles[0]);
}

function assignDroppedFiles(fileList) {
  const files = Array.from(fileList || []);
  const packageFiles = files.filter((file) => !file.name.endsWith(CHECKSUM_SUFFIX));
  if (packageFiles.length === 0) {
    setStatus("No valid package file detected.");
    return;
  }
  assignChosenFiles(packageFiles);
  if (packageFiles.length === 1 && findBridge() !== null) {
    openQueueIfFolder(packageFiles[0]);
  }
}

export function openPicker() {
  packageFileInput.click();
}

export function onPickerChange() {
  const files = Array.from(packageFileInput.files || []);
  if (files.length === 1) {
    forgetQueue();
    assignPackageFile(files[0]);
  } else if (files.length > 1) {
    const packageFiles = files.filter((file) => !file.name.endsWith(CHECKSUM_SUFFIX));
    assignChosenFiles(packageFiles.length > 0 ? packageFiles : files);
  }
  // Empty again: picking the same file after a drop chose another must still
  // count as a choice.
  packageFileInput.value = "";
}

export function onDropZoneDragOver(event) {
  event.preventDefault();
  dropZone.classList.add("dragging");
}

// While a drag hovers the zone, its file input takes part in hit testing (see
// styles.css), so the pointer passes from the zone onto the input: that
// leaving happens inside the zone and keeps the highlight. Leaving the input
// means leaving the zone, as the input covers it, or the drag was cancelled.
export function onDropZoneDragLeave(event) {
  const box = dropZone.getBoundingClientRect();
  const inside =
    event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
  if (event.target === dropFileInput || !inside) {
    dropZone.classList.remove("dragging");
  }
}

// WebKitGTK keeps files dropped from outside out of the drop event and gives
// them to the file input under the pointer instead; such a drop is left to
// the input, whose change event then delivers the files.
function isDropForFileInput(event) {
  const transfer = event.dataTransfer;
  return (
    event.target === dropFileInput &&
    transfer !== null &&
    transfer.files.length === 0 &&
    Array.from(transfer.types).some((type) => type === "Files" || type === "text/uri-list")
  );
}

export function onDropZoneDrop(event) {
  dropZone.classList.remove("dragging");
  if (isDropForFileInput(event)) {
    dropAwaitingInput = true;
    // The engine fills the input within the drop's own task; if nothing has
    // arrived once that task is over, the drop held no file.
    setTimeout(() => {
      if (dropAwaitingInput) {
        dropAwaitingInput = false;
        assignDroppedFiles(null);
      }
    }, 0);
    return;
  }
  event.preventDefault();
  assignDroppedFiles(event.dataTransfer ? event.dataTransfer.files : null);
}

// The drop input only receives drops: a click on the zone opens no picker.
export function onDropInputClick(event) {
  event.preventDefault();
}

export function onDropInputChange() {
  dropAwaitingInput = false;
  assignDroppedFiles(dropFileInput.files);
  // Empty again, so that dropping the same files once more is a change too.
  dropFileInput.value = "";
}
