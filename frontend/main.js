"use strict";

const STORAGE_KEY = "stowbench_ui_server_url";
const DEFAULT_SERVER_URL = "http://127.0.0.1:8080";
const LINUX = "linux";
const CHECKSUM_SUFFIX = ".checksum";
const SCHEME_MESSAGE = "Server URL must start with http:// or https://.";

const serverUrlInput = document.getElementById("serverUrl");
const saveServerUrlBtn = document.getElementById("saveServerUrl");
const osSelect = document.getElementById("os");
const distroInput = document.getElementById("distro");
const releaseInput = document.getElementById("release");
const packageInput = document.getElementById("package");
const versionInput = document.getElementById("version");
const dropZone = document.getElementById("dropZone");
const dropZoneFile = document.getElementById("dropZoneFile");
const dropFileInput = document.getElementById("dropFileInput");
const packageFileInput = document.getElementById("packageFileInput");
const selectPackageBtn = document.getElementById("selectPackageBtn");
const packageFileName = document.getElementById("packageFileName");
const checksumFileName = document.getElementById("checksumFileName");
const uploadBtn = document.getElementById("uploadBtn");
const uploadProgress = document.getElementById("uploadProgress");
const uploadProgressBar = document.getElementById("uploadProgressBar");
const uploadProgressText = document.getElementById("uploadProgressText");
const cancelUploadBtn = document.getElementById("cancelUploadBtn");
const statusBlock = document.getElementById("status");
const statusCard = statusBlock.closest(".card");
const tabUpload = document.getElementById("tabUpload");
const tabList = document.getElementById("tabList");
const uploadScreens = document.querySelectorAll(".upload-screen");
const listScreens = document.querySelectorAll(".list-screen");
const listOsSelect = document.getElementById("listOs");
const listDistroSelect = document.getElementById("listDistro");
const listReleaseSelect = document.getElementById("listRelease");
const listPackageSelect = document.getElementById("listPackage");
const loadListBtn = document.getElementById("loadListBtn");
const syncPackagesBtn = document.getElementById("syncPackagesBtn");
const packageTableBody = document.getElementById("packageTableBody");

// The package file chosen last, by picker or drop; never cleared.
let selectedPackageFile = null;

// True from a drop that the engine hands to the drop zone's file input until
// that input reports its files (or the drop turns out to hold none).
let dropAwaitingInput = false;

// The shell's native upload, present only inside the program's window: it
// sends files the user chose there from disk, at full speed and any size.
const uploadBridge = window.webkit?.messageHandlers?.stowbenchUpload ?? null;
const PROGRESS_EVENT = "stowbench-upload-progress";

// Ends the running upload (set while one runs), as the Cancel button does.
let cancelRunningUpload = null;

// --- Status line and endpoint ---------------------------------------------

// Writes the status text without moving the page (start-up: the user has
// asked for nothing yet).
function writeStatusText(message) {
  // textContent keeps server text and file names from ever becoming markup.
  statusBlock.textContent = message;
}

// Every message that answers the user: the block is a polite live region for
// screen readers, and a card scrolled out of view is brought back into it.
function setStatus(message) {
  writeStatusText(message);
  const box = statusCard.getBoundingClientRect();
  if (box.top < 0 || box.bottom > window.innerHeight) {
    statusCard.scrollIntoView({ block: "nearest" });
  }
}

function getServerUrl() {
  return (serverUrlInput.value || "").trim().replace(/\/+$/, "");
}

// Only an absolute http: or https: address reaches a server: anything else
// would be resolved against the page's own origin, which answers every
// request with the page itself, or fail as an unknown scheme.
function isHttpEndpoint(endpoint) {
  return /^https?:\/\//i.test(endpoint);
}

function saveEndpoint() {
  const endpoint = getServerUrl();
  if (!endpoint) {
    setStatus("Server URL cannot be empty.");
    return;
  }
  if (!isHttpEndpoint(endpoint)) {
    setStatus(SCHEME_MESSAGE);
    return;
  }
  localStorage.setItem(STORAGE_KEY, endpoint);
  const saved = "Saved endpoint: " + endpoint;
  setStatus(saved);
  refreshFiltersAfter(saved);
}

function readSavedEndpoint() {
  // Storage can be unavailable to the page's origin; the page must still start.
  try {
    return localStorage.getItem(STORAGE_KEY);
  } catch (error) {
    return null;
  }
}

function restoreEndpoint() {
  const saved = readSavedEndpoint();
  serverUrlInput.value = typeof saved === "string" && saved !== "" ? saved : DEFAULT_SERVER_URL;
}

// --- One request lifecycle ------------------------------------------------------

// Thrown by a request that the user cancelled.
class OperationCancelled extends Error {}

// What every transport hands back: the status and the whole body as text.
async function fetchText(url, init) {
  const response = await fetch(url, init);
  return { ok: response.ok, status: response.status, body: await response.text() };
}

// The life of one operation that talks to the server, the same for all:
//   word      "Upload", "Load", "Sync": the first word of its failure messages;
//   button    disabled from the click until the operation ends, whatever the end;
//   check()   the operation's own checks in order: the first failure's message,
//             or "" when all pass;
//   progress  shown once the checks pass;
//   request(endpoint, showProgress)
//             does the work and resolves to { ok, status, body } (fetchText's
//             shape, whatever carries it); showProgress(text) replaces the
//             progress text between its steps;
//   succeeded(body)
//             the success text for a body (it may also fill the page); a
//             throw is reported like a failed request.
// A request that throws OperationCancelled ends with its word and
// " cancelled.".
// The endpoint is taken first: nothing is checked or sent without a usable
// one. Resolves to the success text, or null when the operation did not
// succeed.
async function runOperation({ word, button, check, progress, request, succeeded }) {
  const endpoint = getServerUrl();
  if (!endpoint) {
    setStatus("Please configure server URL first.");
    return null;
  }
  if (!isHttpEndpoint(endpoint)) {
    setStatus(SCHEME_MESSAGE);
    return null;
  }
  const refusal = check ? check() : "";
  if (refusal) {
    setStatus(refusal);
    return null;
  }
  setStatus(progress);
  // A disabled button loses the keyboard focus (in some engines at once, in
  // all once Cancel takes it and hides): it comes back when the run ends.
  const hadFocus = document.activeElement === button;
  button.disabled = true;
  try {
    const answer = await request(endpoint, setStatus);
    if (answer.ok) {
      const outcome = succeeded(answer.body);
      setStatus(outcome);
      return outcome;
    }
    setStatus(word + " failed (" + answer.status + "): " + answer.body);
  } catch (error) {
    setStatus(error instanceof OperationCancelled ? word + " cancelled." : word + " error: " + error);
  } finally {
    button.disabled = false;
    const focused = document.activeElement;
    // A hidden element (Cancel, once the run is over) still holds the focus
    // until the engine gets round to dropping it.
    const focusLost = focused === null || focused === document.body || focused.getClientRects().length === 0;
    if (hadFocus && focusLost) {
      button.focus({ preventScroll: true });
    }
  }
  return null;
}

// Enables a distro and a release control exactly while an OS control reads
// "linux"; their text or choice stays either way.
function followLinuxChoice(osControl, distroControl, releaseControl) {
  const isLinux = osControl.value === LINUX;
  distroControl.disabled = !isLinux;
  releaseControl.disabled = !isLinux;
}

// --- Screens ----------------------------------------------------------------

function switchScreen(target) {
  const showUpload = target === "upload";
  uploadScreens.forEach((card) => card.classList.toggle("hidden", !showUpload));
  listScreens.forEach((card) => card.classList.toggle("hidden", showUpload));
  for (const [tab, selected] of [
    [tabUpload, showUpload],
    [tabList, !showUpload],
  ]) {
    tab.classList.toggle("active", selected);
    tab.setAttribute("aria-selected", String(selected));
    // Only the selected tab is a Tab stop; the arrow keys move between tabs.
    tab.tabIndex = selected ? 0 : -1;
  }
}

const TAB_SCREENS = [
  [tabUpload, "upload"],
  [tabList, "list"],
];

// Left and Right move to the neighbouring tab (wrapping), Home and End to the
// first and the last; the tab reached is shown and takes the focus.
function onTabKeyDown(event) {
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

// --- Upload -------------------------------------------------------------------

function updateLinuxFields() {
  followLinuxChoice(osSelect, distroInput, releaseInput);
}

function assignPackageFile(file) {
  if (!file) {
    return;
  }
  selectedPackageFile = file;
  dropZoneFile.textContent = "Chosen file: " + file.name;
  packageFileName.textContent = file.name;
  checksumFileName.textContent = file.name + CHECKSUM_SUFFIX + " (auto)";
}

function assignDroppedFiles(fileList) {
  const files = Array.from(fileList || []);
  const packageFile = files.find((file) => !file.name.endsWith(CHECKSUM_SUFFIX));
  if (!packageFile) {
    setStatus("No valid package file detected.");
    return;
  }
  assignPackageFile(packageFile);
}

function onDropZoneDragOver(event) {
  event.preventDefault();
  dropZone.classList.add("dragging");
}

// While a drag hovers the zone, its file input takes part in hit testing (see
// styles.css), so the pointer passes from the zone onto the input: that
// leaving happens inside the zone and keeps the highlight. Leaving the input
// means leaving the zone, as the input covers it, or the drag was cancelled.
function onDropZoneDragLeave(event) {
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

function onDropZoneDrop(event) {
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

function onDropFileInputChange() {
  dropAwaitingInput = false;
  assignDroppedFiles(dropFileInput.files);
  // Empty again, so that dropping the same files once more is a change too.
  dropFileInput.value = "";
}

function toHex(buffer) {
  return Array.from(new Uint8Array(buffer), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

async function createChecksumFile(file) {
  const content = await file.arrayBuffer();
  const digest = await crypto.subtle.digest("SHA-256", content);
  const name = file.name + CHECKSUM_SUFFIX;
  // Same line form as sha256sum's text mode; the Blob writes it as UTF-8.
  const line = toHex(digest) + "  " + file.name + "\n";
  return { name, blob: new Blob([line], { type: "text/plain" }) };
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

function buildUploadForm(meta, file, checksum) {
  const form = new FormData();
  form.append("os", meta.os);
  form.append("package", meta.packageName);
  form.append("version", meta.version);
  form.append("file", file, file.name);
  form.append("checksum_file", checksum.blob, checksum.name);
  form.append("filename", file.name);
  form.append("checksum_filename", checksum.name);
  if (meta.os === LINUX) {
    form.append("distro", meta.distro);
    form.append("release", meta.release);
  }
  return form;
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

// --- Upload transfer -----------------------------------------------------------

const CANCELLED = { cancelled: true };

function formatBytes(bytes) {
  const units = ["B", "KiB", "MiB", "GiB", "TiB"];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return (unit === 0 ? String(value) : value.toFixed(1)) + " " + units[unit];
}

function showUploadProgress(label, done, total, bytesPerSecond) {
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

function setUploadRunning(running) {
  uploadProgress.classList.toggle("hidden", !running);
  if (running) {
    uploadProgressBar.removeAttribute("value");
    uploadProgressText.textContent = "";
  }
}

// The shell's answer, CANCELLED, or null when the shell did not see the user
// choose this file (the page then sends it itself).
async function sendThroughShell(url, meta, file, cancelled, showProgress) {
  const onProgress = (event) => {
    const { phase, done, total, bytesPerSecond } = event.detail;
    if (phase === "send" && statusBlock.textContent === "Generating checksum...") {
      showProgress("Uploading package...");
    }
    showUploadProgress(phase === "hash" ? "Generating checksum" : "Sending", done, total, bytesPerSecond);
  };
  const request = {
    action: "start",
    url: new URL(url).href,
    os: meta.os,
    package: meta.packageName,
    version: meta.version,
    distro: meta.distro,
    release: meta.release,
    file: { name: file.name, size: file.size, lastModified: file.lastModified, type: file.type },
  };
  window.addEventListener(PROGRESS_EVENT, onProgress);
  cancelled.then(() => uploadBridge.postMessage(JSON.stringify({ action: "cancel" })));
  try {
    const reply = JSON.parse(await uploadBridge.postMessage(JSON.stringify(request)));
    if (reply.outcome === "not-chosen") return null;
    if (reply.outcome === "cancelled") return CANCELLED;
    if (reply.outcome === "error") throw new Error(reply.message);
    return { ok: reply.status >= 200 && reply.status <= 299, status: reply.status, body: reply.body };
  } finally {
    window.removeEventListener(PROGRESS_EVENT, onProgress);
  }
}

// fetch cannot report the bytes sent; XMLHttpRequest can (at the price of a
// preflight), and it can be aborted.
function sendWithXhr(url, form, cancelled) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    const startedAt = performance.now();
    xhr.open("POST", url);
    // Bytes, so the body is read as UTF-8 whatever charset it declares.
    xhr.responseType = "arraybuffer";
    xhr.upload.onprogress = (event) => {
      const seconds = (performance.now() - startedAt) / 1000;
      showUploadProgress("Sending", event.loaded, event.total, seconds > 0 ? Math.round(event.loaded / seconds) : 0);
    };
    xhr.onload = () => {
      const body = new TextDecoder("utf-8").decode(xhr.response);
      resolve({ ok: xhr.status >= 200 && xhr.status <= 299, status: xhr.status, body });
    };
    xhr.onerror = () =>
      reject(new TypeError("the request failed (no connection, or an answer this page may not read)"));
    xhr.onabort = () => resolve(CANCELLED);
    cancelled.then(() => xhr.abort());
    xhr.send(form);
  });
}

async function sendFromPage(url, meta, file, cancelled, showProgress) {
  const checksum = await Promise.race([createChecksumFile(file), cancelled]);
  if (checksum === CANCELLED) return CANCELLED;
  showProgress("Uploading package...");
  return sendWithXhr(url, buildUploadForm(meta, file, checksum), cancelled);
}

// One upload with its progress bar and Cancel, through the shell when the
// window offers it, else from the page.
async function transferUpload(url, meta, file, showProgress) {
  setUploadRunning(true);
  const cancelled = new Promise((resolve) => {
    cancelRunningUpload = () => resolve(CANCELLED);
  });
  try {
    const native = uploadBridge ? await sendThroughShell(url, meta, file, cancelled, showProgress) : null;
    const answer = native ?? (await sendFromPage(url, meta, file, cancelled, showProgress));
    if (answer === CANCELLED) throw new OperationCancelled();
    return answer;
  } finally {
    cancelRunningUpload = null;
    setUploadRunning(false);
  }
}

async function uploadPackage() {
  // Taken at the click: later choices and edits must not change this run.
  const file = selectedPackageFile;
  const meta = readUploadMetadata();
  const outcome = await runOperation({
    word: "Upload",
    button: uploadBtn,
    check: () => checkUpload(file, meta),
    progress: "Generating checksum...",
    request: (endpoint, showProgress) => transferUpload(endpoint + "/packages/upload", meta, file, showProgress),
    succeeded: (body) => "Upload succeeded:\n" + body,
  });
  if (outcome !== null) {
    await refreshFiltersAfter(outcome);
  }
}

// --- Package list -------------------------------------------------------------

// A member that is missing or not a list counts as an empty list.
function asList(value) {
  return Array.isArray(value) ? value : [];
}

function setSelectOptions(selectElement, options, placeholder) {
  const previous = selectElement.value;
  while (selectElement.firstChild) {
    selectElement.removeChild(selectElement.firstChild);
  }
  selectElement.add(new Option(placeholder, ""));
  for (const option of options) {
    selectElement.add(new Option(option, option));
  }
  const stillOffered = previous !== "" && options.some((option) => String(option) === previous);
  // Setting the value picks the first of equal options.
  selectElement.value = stillOffered ? previous : "";
}

function updateListLinuxFields() {
  followLinuxChoice(listOsSelect, listDistroSelect, listReleaseSelect);
}

async function refreshPackageFilters() {
  const endpoint = getServerUrl();
  // Nothing is sent without a usable endpoint; the operations say why.
  if (!isHttpEndpoint(endpoint)) {
    return;
  }
  const query = new URLSearchParams();
  const filters = [
    ["os", listOsSelect],
    ["distro", listDistroSelect],
    ["release", listReleaseSelect],
  ];
  for (const [name, select] of filters) {
    if (select.value !== "") {
      query.append(name, select.value);
    }
  }

  const response = await fetch(endpoint + "/packages/filters?" + query.toString());
  const data = await response.json();
  if (!response.ok) {
    throw new Error(JSON.stringify(data));
  }
  // Read every member before touching a list, so a failure changes none.
  const osOptions = asList(data.os_options);
  const distroOptions = asList(data.distro_options);
  const releaseOptions = asList(data.release_options);
  const packageOptions = asList(data.package_options);

  setSelectOptions(listOsSelect, osOptions, "Select OS");
  updateListLinuxFields();
  const isLinux = listOsSelect.value === LINUX;
  setSelectOptions(listDistroSelect, isLinux ? distroOptions : [], "Select distro");
  setSelectOptions(listReleaseSelect, isLinux ? releaseOptions : [], "Select release");
  setSelectOptions(listPackageSelect, packageOptions, "Select package");
}

// After the server's records or the endpoint changed: the lists follow the
// server, keeping the choices it still offers. A failure is told under the
// outcome it follows, unless another message has replaced that meanwhile.
async function refreshFiltersAfter(outcome) {
  try {
    await refreshPackageFilters();
  } catch (error) {
    if (statusBlock.textContent === outcome) {
      setStatus(outcome + "\nFilter load error: " + error);
    }
  }
}

async function onListFilterChanged() {
  try {
    await refreshPackageFilters();
  } catch (error) {
    setStatus("Filter load error: " + error);
    return;
  }
  await loadPackages();
}

function cellText(value) {
  return value ? String(value) : "";
}

function clearPackageRows() {
  while (packageTableBody.firstChild) {
    packageTableBody.removeChild(packageTableBody.firstChild);
  }
}

function renderPackageRows(packages) {
  clearPackageRows();
  if (!Array.isArray(packages) || packages.length === 0) {
    const row = packageTableBody.insertRow();
    const cell = row.insertCell();
    cell.colSpan = 4;
    cell.textContent = "No packages found";
    return;
  }
  for (const record of packages) {
    const values = [record.version, record.filename, record.checksum_filename, record.stored_path];
    const row = packageTableBody.insertRow();
    for (const value of values) {
      row.insertCell().textContent = cellText(value);
    }
  }
}

function readListChoices() {
  return {
    os: listOsSelect.value.trim(),
    distro: listDistroSelect.value.trim(),
    release: listReleaseSelect.value.trim(),
    packageName: listPackageSelect.value.trim(),
  };
}

function checkListLoad(choices) {
  if (!choices.packageName) {
    clearPackageRows();
    return "Select a package to load package list.";
  }
  if (choices.os === LINUX && (!choices.distro || !choices.release)) {
    return "distro and release are required for linux.";
  }
  return "";
}

function listQuery(choices) {
  const query = new URLSearchParams();
  query.append("os", choices.os);
  query.append("package", choices.packageName);
  if (choices.os === LINUX) {
    query.append("distro", choices.distro);
    query.append("release", choices.release);
  }
  return query;
}

// Fills the table from a list answer and gives the success text.
function showPackageList(body) {
  const data = JSON.parse(body);
  const packages = data.packages || [];
  renderPackageRows(packages);
  const count = Array.isArray(packages) ? packages.length : 0;
  return "Loaded " + count + " package records.";
}

function loadPackages() {
  const choices = readListChoices();
  return runOperation({
    word: "Load",
    button: loadListBtn,
    check: () => checkListLoad(choices),
    progress: "Loading package list...",
    request: (endpoint) => fetchText(endpoint + "/packages?" + listQuery(choices).toString()),
    succeeded: showPackageList,
  });
}

// --- Sync ---------------------------------------------------------------------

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

async function syncPackages() {
  const outcome = await runOperation({
    word: "Sync",
    button: syncPackagesBtn,
    progress: "Syncing packages from repository folders...",
    request: (endpoint) => fetchText(endpoint + "/packages/sync", { method: "POST" }),
    succeeded: syncSummary,
  });
  if (outcome !== null) {
    await refreshFiltersAfter(outcome);
  }
}

// --- Start-up -----------------------------------------------------------------

saveServerUrlBtn.addEventListener("click", saveEndpoint);
osSelect.addEventListener("change", updateLinuxFields);
listOsSelect.addEventListener("change", updateListLinuxFields);
listOsSelect.addEventListener("change", onListFilterChanged);
listDistroSelect.addEventListener("change", onListFilterChanged);
listReleaseSelect.addEventListener("change", onListFilterChanged);
listPackageSelect.addEventListener("change", loadPackages);
tabUpload.addEventListener("click", () => switchScreen("upload"));
tabList.addEventListener("click", () => switchScreen("list"));
tabUpload.addEventListener("keydown", onTabKeyDown);
tabList.addEventListener("keydown", onTabKeyDown);
loadListBtn.addEventListener("click", loadPackages);
syncPackagesBtn.addEventListener("click", syncPackages);
dropZone.addEventListener("dragover", onDropZoneDragOver);
dropZone.addEventListener("dragleave", onDropZoneDragLeave);
dropZone.addEventListener("drop", onDropZoneDrop);
// The drop input only receives drops: a click on the zone opens no picker.
dropFileInput.addEventListener("click", (event) => event.preventDefault());
dropFileInput.addEventListener("change", onDropFileInputChange);
selectPackageBtn.addEventListener("click", () => packageFileInput.click());
packageFileInput.addEventListener("change", () => {
  const files = packageFileInput.files;
  assignPackageFile(files && files.length > 0 ? files[0] : null);
  // Empty again: picking the same file after a drop chose another must still
  // count as a choice.
  packageFileInput.value = "";
});
uploadBtn.addEventListener("click", uploadPackage);
cancelUploadBtn.addEventListener("click", () => cancelRunningUpload?.());

restoreEndpoint();
updateLinuxFields();
updateListLinuxFields();
switchScreen("upload");
// Start-up writes without scrolling: the page opens at its top.
const startEndpoint = getServerUrl();
writeStatusText(startEndpoint === "" || isHttpEndpoint(startEndpoint) ? "Ready" : SCHEME_MESSAGE);
refreshPackageFilters().catch((error) => {
  writeStatusText("Initial filter load error: " + error);
});
