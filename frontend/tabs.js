// The two screens and the tab bar that switches between them.

import { releaseRoom } from "./scroll-hold.js";
import { clearCheckStatus } from "./status.js";

const tabUpload = document.getElementById("tabUpload");
const tabList = document.getElementById("tabList");
const uploadScreens = document.querySelectorAll(".upload-screen");
const listScreens = document.querySelectorAll(".list-screen");

export function switchScreen(target) {
  const showUpload = target === "upload";
  // A check's message about the screen being left no longer describes what
  // the user sees.
  for (const about of showUpload ? ["list"] : ["upload", "file"]) {
    clearCheckStatus(about);
  }
  uploadScreens.forEach((card) => card.classList.toggle("hidden", !showUpload));
  listScreens.forEach((card) => card.classList.toggle("hidden", showUpload));
  for (const [tab, selected] of [
    [tabUpload, showUpload],
    [tabList, !showUpload],
  ]) {
    tab.classList.toggle("active", selected);
    // The panel of a tab not shown leaves the accessibility tree with it.
    document.getElementById(tab.getAttribute("aria-controls")).classList.toggle("hidden", !selected);
    tab.setAttribute("aria-selected", String(selected));
    // Only the selected tab is a Tab stop; the arrow keys move between tabs.
    tab.tabIndex = selected ? 0 : -1;
  }
  releaseRoom();
}

const TAB_SCREENS = [
  [tabUpload, "upload"],
  [tabList, "list"],
];

// Left and Right move to the neighbouring tab (wrapping), Home and End to the
// first and the last; the tab reached is shown and takes the focus.
export function onTabKeyDown(event) {
  const current = TAB_SCREENS.findIndex(([tab]) => tab === event.target);
  const last = TAB_SCREENS.length - 1;
  const moves = {
    ArrowLeft: current === 0 ? last : current - 1,
    ArrowRight: current === last ? 0 : current + 1,
    Home: 0,
    End: last,
  };
  if (current < 0 || !(event.key in moves)) {
    return;
  }
  event.preventDefault();
  const [tab, screen] = TAB_SCREENS[moves[event.key]];
  switchScreen(screen);
  tab.focus();
}
