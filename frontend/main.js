// Start-up: attaches every handler, in a fixed order, then restores the
// server address and fills the package filters once. Each concern lives in a
// module of its own; this file only wires them to the page.

import {
  SCHEME_MESSAGE,
  getServerUrl,
  isHttpEndpoint,
  onServerUrlInput,
  restoreEndpoint,
  saveEndpoint,
} from "./endpoint.js";
import {
  chosenPackageFile,
  onDropInputChange,
  onDropInputClick,
  onDropZoneDragLeave,
  onDropZoneDragOver,
  onDropZoneDrop,
  onPickerChange,
  openPicker,
} from "./package-file.js";
import {
  loadPackages,
  onListFilterChanged,
  refreshFiltersAfter,
  refreshPackageFilters,
  setDownloadOffer,
  showMore,
  sortBy,
  updateListLinuxFields,
} from "./package-list.js";
import { onSearchInput, onSearchKeyDown } from "./package-search.js";
import { downloadLinkFor, onTableClick } from "./record-actions.js";
import { findBridge } from "./bridge-contract.js";
import { DOWNLOAD_PROGRESS_EVENT, findDownloadBridge } from "./download-bridge.js";
import { onDownloadProgress } from "./row-download.js";
import { errorText } from "./operation.js";
import { initScrollHold } from "./scroll-hold.js";
import { setStatus } from "./status.js";
import { syncPackages } from "./sync.js";
import { onTabKeyDown, switchScreen } from "./tabs.js";
import { initTokenControls, onForgetToken, onSaveToken, refreshTokenState } from "./token.js";
import { cancelUpload } from "./transfer.js";
import { onMetadataInput, updateLinuxFields, uploadPackage } from "./upload-form.js";

const byId = (id) => document.getElementById(id);

// Enter in a field presses the button it belongs to, as in a form, when
// that button could do something.
function pressOnEnter(button, ready = () => true) {
  return (event) => {
    if (event.key === "Enter" && !event.isComposing && !button.disabled && ready()) {
      event.preventDefault();
      button.click();
    }
  };
}

// An action that changed the server's records or its address: the filters
// follow once it succeeded.
function thenRefreshFilters(action) {
  return async () => {
    const shown = await action();
    if (shown !== null) {
      await refreshFiltersAfter(shown);
    }
  };
}

byId("saveServerUrl").addEventListener("click", thenRefreshFilters(saveEndpoint));
byId("serverUrl").addEventListener("keydown", pressOnEnter(byId("saveServerUrl")));
byId("serverUrl").addEventListener("input", onServerUrlInput);
byId("saveServerUrl").addEventListener("click", refreshTokenState);
byId("saveTokenBtn").addEventListener("click", onSaveToken);
byId("forgetTokenBtn").addEventListener("click", onForgetToken);
byId("serverToken").addEventListener("keydown", pressOnEnter(byId("saveTokenBtn")));
byId("os").addEventListener("change", updateLinuxFields);
byId("listOs").addEventListener("change", updateListLinuxFields);
byId("listOs").addEventListener("change", onListFilterChanged);
byId("listDistro").addEventListener("change", onListFilterChanged);
byId("listRelease").addEventListener("change", onListFilterChanged);
byId("listPackage").addEventListener("change", loadPackages);
byId("listSearch").addEventListener("input", onSearchInput);
byId("listSearch").addEventListener("keydown", onSearchKeyDown);
byId("sortVersion").addEventListener("click", () => sortBy("version"));
byId("sortAdded").addEventListener("click", () => sortBy("added"));
byId("packageTableBody").addEventListener("click", onTableClick);
byId("showMoreBtn").addEventListener("click", showMore);
byId("tabUpload").addEventListener("click", () => switchScreen("upload"));
byId("tabList").addEventListener("click", () => switchScreen("list"));
byId("tabUpload").addEventListener("keydown", onTabKeyDown);
byId("tabList").addEventListener("keydown", onTabKeyDown);
byId("loadListBtn").addEventListener("click", loadPackages);
byId("syncPackagesBtn").addEventListener("click", thenRefreshFilters(syncPackages));
byId("dropZone").addEventListener("dragover", onDropZoneDragOver);
byId("dropZone").addEventListener("dragleave", onDropZoneDragLeave);
byId("dropZone").addEventListener("drop", onDropZoneDrop);
byId("dropFileInput").addEventListener("click", onDropInputClick);
byId("dropFileInput").addEventListener("change", onDropInputChange);
byId("selectPackageBtn").addEventListener("click", openPicker);
byId("packageFileInput").addEventListener("change", onPickerChange);
byId("uploadBtn").addEventListener("click", thenRefreshFilters(uploadPackage));
for (const id of ["distro", "release", "package", "version"]) {
  byId(id).addEventListener("input", onMetadataInput);
  byId(id).addEventListener(
    "keydown",
    pressOnEnter(byId("uploadBtn"), () => chosenPackageFile() !== null),
  );
}
byId("cancelUploadBtn").addEventListener("click", cancelUpload);

// "Show more" presses itself once the user scrolls near it. The observer
// speaks only of changes, and the rows may come and the user reach the end
// again before it has looked: after rows came it looks afresh, so a button
// still in reach presses again (never after a press that brought nothing,
// which would press on and on).
const showMoreObserver = new IntersectionObserver(
  async (entries) => {
    if (!entries.some((entry) => entry.isIntersecting)) {
      return;
    }
    const rowsBefore = byId("packageTableBody").rows.length;
    await showMore();
    if (byId("packageTableBody").rows.length > rowsBefore) {
      showMoreObserver.unobserve(byId("showMoreBtn"));
      showMoreObserver.observe(byId("showMoreBtn"));
    }
  },
  { rootMargin: "0px 0px 400px 0px" },
);
showMoreObserver.observe(byId("showMoreBtn"));
// The window lets the page navigate nowhere but its own files, so a
// download link would do nothing there: rows offer it in a browser, and in
// a window whose shell downloads, a button the shell answers.
if (findDownloadBridge() !== null) {
  setDownloadOffer(() => ({ shell: true }));
} else if (findBridge() === null) {
  setDownloadOffer(downloadLinkFor);
}
window.addEventListener(DOWNLOAD_PROGRESS_EVENT, onDownloadProgress);

restoreEndpoint();
initTokenControls();
updateLinuxFields();
updateListLinuxFields();
switchScreen("upload");
initScrollHold();
const startEndpoint = getServerUrl();
setStatus(startEndpoint === "" || isHttpEndpoint(startEndpoint) ? "Ready" : SCHEME_MESSAGE);
refreshPackageFilters().catch((error) => {
  setStatus("Initial filter load error: " + errorText(error));
});
