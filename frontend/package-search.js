// The search field that narrows the package choice as the user types: at
// once from the names the page holds, then from the server once the typing
// pauses, whose newest answer wins (package-list.js).

import { errorText } from "./operation.js";
import { loadPackages, narrowHeldNames, refreshPackageFilters } from "./package-list.js";
import { setStatus } from "./status.js";

const listPackageSelect = document.getElementById("listPackage");

// The choice is already narrowed when the server is asked, so the pause only
// spares it the letters of a burst (typed well under 100 ms apart); its
// answer (40 to 50 ms for 20,000 names) then still shows within about
// 150 ms of the last key, names added since the page's list came included.
export const SEARCH_PAUSE_MS = 100;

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
  narrowHeldNames();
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
