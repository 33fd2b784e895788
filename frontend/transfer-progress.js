// The progress bar and its text while an upload runs.

// What a transfer resolves to when the user cancelled it.
export const CANCELLED = Object.freeze({ cancelled: true });

const uploadProgress = document.getElementById("uploadProgress");
const uploadProgressBar = document.getElementById("uploadProgressBar");
const uploadProgressText = document.getElementById("uploadProgressText");

export function formatBytes(bytes) {
  const units = ["B", "KiB", "MiB", "GiB", "TiB"];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return (unit === 0 ? String(value) : value.toFixed(1)) + " " + units[unit];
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
