// The list screen: cascading filters filled from the server, and the table
// of the chosen package's records.

import { getServerUrl, isHttpEndpoint } from "./endpoint.js";
import { LINUX, errorText, fetchText, followLinuxChoice, runOperation } from "./operation.js";
import { addStatusLine, setStatus } from "./status.js";

const listOsSelect = document.getElementById("listOs");
const listDistroSelect = document.getElementById("listDistro");
const listReleaseSelect = document.getElementById("listRelease");
const listPackageSelect = document.getElementById("listPackage");
const loadListBtn = document.getElementById("loadListBtn");
const packageTableBody = document.getElementById("packageTableBody");
const packageTable = packageTableBody.closest("table");

const PREVIOUS_ANSWER = "Previous answer: the last load failed, these rows may be out of date.";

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

export function updateListLinuxFields() {
  followLinuxChoice(listOsSelect, listDistroSelect, listReleaseSelect);
}

export async function refreshPackageFilters() {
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

  const response = await fetchText(endpoint, "/packages/filters?" + query.toString());
  const data = JSON.parse(response.body);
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
// message `shown` (a status serial), unless another has replaced it meanwhile.
export async function refreshFiltersAfter(shown) {
  try {
    await refreshPackageFilters();
  } catch (error) {
    addStatusLine(shown, "Filter load error: " + errorText(error));
  }
}

export async function onListFilterChanged() {
  try {
    await refreshPackageFilters();
  } catch (error) {
    setStatus("Filter load error: " + errorText(error));
    return;
  }
  await loadPackages();
}

function cellText(value) {
  return value ? String(value) : "";
}

// Marks the rows as left over from an earlier answer, or as the current one.
function markRowsAsPrevious(previous) {
  packageTable.classList.toggle("stale", previous);
  let caption = packageTable.caption;
  if (previous && caption === null) {
    caption = packageTable.createCaption();
    caption.className = "table-note";
    caption.textContent = PREVIOUS_ANSWER;
  }
  caption?.classList.toggle("hidden", !previous);
}

function markFailedLoad() {
  markRowsAsPrevious(packageTableBody.rows.length > 0);
}

function clearPackageRows() {
  markRowsAsPrevious(false);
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

export function loadPackages() {
  const choices = readListChoices();
  return runOperation({
    word: "Load",
    screen: "list",
    button: loadListBtn,
    check: () => checkListLoad(choices),
    progress: "Loading package list...",
    request: (endpoint) => fetchText(endpoint, "/packages?" + listQuery(choices).toString()),
    succeeded: showPackageList,
    failed: markFailedLoad,
  });
}
