// The progress bar and its text while an upload runs.

import { sizeText } from "./record-format.js";

// What a transfer resolves to when the user cancelled it.
export const CANCELLED = Object.freeze({ cancelled: true });

const uploadProgress = document.getElementById("uploadProgress");
const uploadProgressBar = document.getElementById("uploadProgressBar");
const uploadProgressText = document.getElementById("uploadProgressText");

// A byte count in running text ("12.0 MiB"), where the line may break
// between number and unit; a table cell takes sizeText as it is.
export function formatBytes(bytes) {
  return sizeText(bytes).replace("\u00a0", " ");
}

export function showUploadProgress(label, done, total, bytesPerSecond) {
  const percent = total > 0 ? Math.floor((done / total) * 100) : 100;
  uploadProgressBar.value = percent;
  uploadProgressText.textContent =
    label +
    ": " +
    percent +
    "% (" +
    formatBytes(done) +
    " of " +
    formatBytes(total) +
    ", " +
    formatBytes(bytesPerSecond) +
    "/s)";
}

export function setUploadRunning(running) {
  uploadProgress.classList.toggle("hidden", !running);
  if (running) {
    uploadProgressBar.removeAttribute("value");
    uploadProgressText.textContent = "";
  }
}
