// The search field that narrows the package choice as the user types: the
// server is asked once the typing pauses, and only its newest answer is
// shown (package-list.js).

import { errorText } from "./operation.js";
import { loadPackages, refreshPackageFilters } from "./package-list.js";
import { setStatus } from "./status.js";

const listPackageSelect = document.getElementById("listPackage");

// Long enough to skip the letters typed in a burst, short enough to feel
// immediate.
export const SEARCH_PAUSE_MS = 200;

let pending = null;

async function search() {
  pending = null;
  try {
    return await refreshPackageFilters();
  } catch (error) {
    setStatus("Filter load error: " + errorText(error));
    return false;
  }
}

export function onSearchInput() {
  clearTimeout(pending);
  pending = setTimeout(search, SEARCH_PAUSE_MS);
}

// The keyboard's way through: Down moves to the narrowed choice; Enter
// searches at once and takes the only name left, or the one typed in full.
export async function onSearchKeyDown(event) {
  if (event.isComposing) {
    return;
  }
  if (event.key === "ArrowDown") {
    event.preventDefault();
    listPackageSelect.focus();
    return;
  }
  if (event.key !== "Enter") {
    return;
  }
  event.preventDefault();
  const typed = event.target.value.trim();
  clearTimeout(pending);
  if (!(await search())) {
    return;
  }
  const names = [...listPackageSelect.options].slice(1).map((option) => option.value);
  const exact = names.find((name) => name === typed);
  const chosen = exact ?? (names.length === 1 ? names[0] : null);
  if (chosen === null) {
    listPackageSelect.focus();
    return;
  }
  listPackageSelect.value = chosen;
  await loadPackages();
}
