// The "Sync Packages" action: the server re-scans its folders.

import { fetchText, runOperation } from "./operation.js";

const syncPackagesBtn = document.getElementById("syncPackagesBtn");

function countText(value) {
  return value ? String(value) : "0";
}

// How many of the shown skipped entries the status line lists one by one.
const SKIPPED_SHOWN = 10;

// The lines under the counts that say what the scan left out and why: files
// copied in by hand without a checksum file are the usual case.
function skippedLines(skipped) {
  if (!Array.isArray(skipped) || skipped.length === 0) {
    return [];
  }
  const lines = ["Skipped " + skipped.length + (skipped.length === 1 ? " entry:" : " entries:")];
  for (const entry of skipped.slice(0, SKIPPED_SHOWN)) {
    lines.push(String(entry?.path ?? "") + ": " + String(entry?.reason ?? ""));
  }
  if (skipped.length > SKIPPED_SHOWN) {
    lines.push("and " + (skipped.length - SKIPPED_SHOWN) + " more");
  }
  return lines;
}

function syncSummary(body) {
  let data;
  try {
    data = JSON.parse(body);
  } catch (parseError) {
    return "Sync completed:\n" + body;
  }
  const counts =
    "Sync completed. Scanned: " + countText(data.scanned_packages) + ", Inserted: " + countText(data.inserted_packages);
  return [counts, ...skippedLines(data.skipped)].join("\n");
}

// Resolves to the serial of the success message, or null (see runOperation).
export function syncPackages() {
  return runOperation({
    word: "Sync",
    screen: "list",
    button: syncPackagesBtn,
    progress: "Syncing packages from repository folders...",
    request: (endpoint) => fetchText(endpoint, "/packages/sync", { method: "POST" }),
    succeeded: syncSummary,
  });
}
