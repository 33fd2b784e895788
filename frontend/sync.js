// The "Sync Packages" action: the server re-scans its folders.

import { fetchText, runOperation } from "./operation.js";

const syncPackagesBtn = document.getElementById("syncPackagesBtn");

function countText(value) {
  return value ? String(value) : "0";
}

function syncSummary(body) {
  let data;
  try {
    data = JSON.parse(body);
  } catch (parseError) {
    return "Sync completed:\n" + body;
  }
  return (
    "Sync completed. Scanned: " + countText(data.scanned_packages) + ", Inserted: " + countText(data.inserted_packages)
  );
}

// Resolves to the serial of the success message, or null (see runOperation).
export function syncPackages() {
  return runOperation({
    word: "Sync",
    button: syncPackagesBtn,
    progress: "Syncing packages from repository folders...",
    request: (endpoint) => fetchText(endpoint + "/packages/sync", { method: "POST" }),
    succeeded: syncSummary,
  });
}
