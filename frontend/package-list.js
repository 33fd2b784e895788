// The list screen: cascading filters filled from the server, the search that
// narrows the package choice, and the chosen package's records, a page at a
// time, in the order the user picked.

import { getServerUrl, isHttpEndpoint } from "./endpoint.js";
import { LINUX, errorText, fetchText, followLinuxChoice, runOperation } from "./operation.js";
import {
  appendPackageRows,
  clearPackageRows,
  hasRows,
  markRowsAsPrevious,
  showCount,
  showEmptyState,
} from "./package-table.js";
import { countText } from "./record-format.js";
import { addStatusLine, setStatus } from "./status.js";

const listOsSelect = document.getElementById("listOs");
const listDistroSelect = document.getElementById("listDistro");
const listReleaseSelect = document.getElementById("listRelease");
const listPackageSelect = document.getElementById("listPackage");
const listSearchInput = document.getElementById("listSearch");
const listSearchNote = document.getElementById("listSearchNote");
const loadListBtn = document.getElementById("loadListBtn");
const showMoreBtn = document.getElementById("showMoreBtn");
const sortHeaders = {
  version: document.getElementById("sortVersion").closest("th"),
  added: document.getElementById("sortAdded").closest("th"),
};

// Rows shown at once, and added by each "Show more".
export const PAGE_SIZE = 200;
// Of a list's first page, the rows added before the first frame: more than a
// tall window shows. Laying out a table costs with every row in it (tens of
// milliseconds a row on a slow machine), so these are on screen in a fifth of
// the time the whole page takes; the rest follow in the next task.
export const FIRST_STEP = 40;
// Package names a search asks for: enough to choose from, few enough to read.
export const SEARCH_LIMIT = 50;

// Each filter refresh and each list answer carries the generation it was
// asked in; one that is no longer the newest is dropped unseen, so a slow
// answer never overwrites what the user chose after it.
let filterGeneration = 0;
let listGeneration = 0;

// What the table shows: the choices and order it was loaded for, how the
// rest is reached (the server's cursor, or the records of a whole-list
// answer not yet shown), and the counts.
let shown = null;
let sortOrder = "version";

// A member that is missing or not a list counts as an empty list.
function asList(value) {
  return Array.isArray(value) ? value : [];
}

function setSelectOptions(selectElement, options, placeholder) {
  const previous = selectElement.value;
  const added = [new Option(placeholder, "")];
  for (const option of options) {
    added.push(new Option(option, option));
  }
  // One replacement, not one change per option: 20,000 names stay quick.
  selectElement.replaceChildren(...added);
  const stillOffered = previous !== "" && options.some((option) => String(option) === previous);
  // Setting the value picks the first of equal options.
  selectElement.value = stillOffered ? previous : "";
}

export function updateListLinuxFields() {
  followLinuxChoice(listOsSelect, listDistroSelect, listReleaseSelect);
}

export function searchText() {
  return listSearchInput.value.trim();
}

// ASCII letters in lower case and nothing else, as the server compares.
function lowerAscii(text) {
  return String(text).replace(/[A-Z]/g, (letter) => letter.toLowerCase());
}

// Names with their lower-case forms beside them, worked out once.
function withLowered(names) {
  return { names, lowered: names.map(lowerAscii) };
}

// The first SEARCH_LIMIT names that contain `text`, ASCII letters in any
// case, as the server narrows them; an older server that ignores `q` is
// narrowed here alike.
function narrowNames({ names, lowered }, text) {
  if (text === "") {
    return names;
  }
  const wanted = lowerAscii(text);
  const found = [];
  for (let index = 0; index < names.length && found.length < SEARCH_LIMIT; index += 1) {
    if (lowered[index].includes(wanted)) {
      found.push(names[index]);
    }
  }
  return found;
}

// The package names of the newest answer, for the OS, distro and release it
// was asked for: typing narrows the choice from them at once, before the
// server answers. `whole` when no search narrowed them.
let heldNames = { filters: null, whole: false, ...withLowered([]) };

function sayHowNarrowed(text, count) {
  if (text === "") {
    listSearchNote.textContent = "";
  } else if (count === 0) {
    listSearchNote.textContent = "No package name contains “" + text + "”.";
  } else if (count >= SEARCH_LIMIT) {
    listSearchNote.textContent =
      "The first " + SEARCH_LIMIT + " names that contain “" + text + "”; type more to narrow them.";
  } else {
    listSearchNote.textContent = count + (count === 1 ? " name contains “" : " names contain “") + text + "”.";
  }
}

// The OS, distro and release chosen, as a filter request names them.
function chosenFilters() {
  const filters = [
    ["os", listOsSelect],
    ["distro", listDistroSelect],
    ["release", listReleaseSelect],
  ];
  return filters.filter(([, select]) => select.value !== "").map(([name, select]) => [name, select.value]);
}

function showPackageOptions(names, search) {
  const packageOptions = narrowNames(names, search);
  setSelectOptions(listPackageSelect, packageOptions, "Select package");
  sayHowNarrowed(search, packageOptions.length);
}

// The search text changed: the package choice is narrowed at once from the
// names held for the filters chosen (package-search.js then asks the server).
export function narrowHeldNames() {
  if (heldNames.filters === new URLSearchParams(chosenFilters()).toString()) {
    showPackageOptions(heldNames, searchText());
  }
}

// Resolves to true once the lists show the answer, to false when a newer
// refresh was asked meanwhile (this answer, or its failure, is then dropped).
export async function refreshPackageFilters() {
  const endpoint = getServerUrl();
  // Nothing is sent without a usable endpoint; the operations say why.
  if (!isHttpEndpoint(endpoint)) {
    return true;
  }
  filterGeneration += 1;
  const generation = filterGeneration;
  const query = new URLSearchParams(chosenFilters());
  const filters = query.toString();
  const search = searchText();
  if (search !== "") {
    query.append("q", search);
    query.append("limit", String(SEARCH_LIMIT));
  }

  let data;
  try {
    const response = await fetchText(endpoint, "/packages/filters?" + query.toString());
    data = JSON.parse(response.body);
    if (!response.ok) {
      throw new Error(JSON.stringify(data));
    }
  } catch (error) {
    if (generation !== filterGeneration) return false;
    throw error;
  }
  if (generation !== filterGeneration) return false;
  // Read every member before touching a list, so a failure changes none.
  const osOptions = asList(data.os_options);
  const distroOptions = asList(data.distro_options);
  const releaseOptions = asList(data.release_options);
  const answered = withLowered(asList(data.package_options));
  // More names than were asked for: the server ignored the search, and
  // sent them all.
  const whole = search === "" || answered.names.length > SEARCH_LIMIT;
  if (whole || !heldNames.whole || heldNames.filters !== filters) {
    heldNames = { filters, whole, ...answered };
  }
  // Text typed since the request was sent narrows the names held, as it
  // did while the answer was out; its own request follows.
  const typed = searchText();

  setSelectOptions(listOsSelect, osOptions, "Select OS");
  updateListLinuxFields();
  const isLinux = listOsSelect.value === LINUX;
  setSelectOptions(listDistroSelect, isLinux ? distroOptions : [], "Select distro");
  setSelectOptions(listReleaseSelect, isLinux ? releaseOptions : [], "Select release");
  showPackageOptions(typed === search ? answered : heldNames, typed);
  return true;
}

// After the server's records or the endpoint changed: the lists follow the
// server, keeping the choices it still offers. A failure is told under the
// message `shown` (a status serial), unless another has replaced it meanwhile.
export async function refreshFiltersAfter(serial) {
  try {
    await refreshPackageFilters();
  } catch (error) {
    addStatusLine(serial, "Filter load error: " + errorText(error));
  }
}

// A choice changed: answers asked for the choice before it no longer count.
export function forgetListAnswers() {
  listGeneration += 1;
}

export async function onListFilterChanged() {
  forgetListAnswers();
  const generation = listGeneration;
  try {
    await refreshPackageFilters();
  } catch (error) {
    if (generation === listGeneration) {
      setStatus("Filter load error: " + errorText(error));
    }
    return;
  }
  // A later change runs its own load.
  if (generation === listGeneration) {
    await loadPackages();
  }
}

function markFailedLoad() {
  markRowsAsPrevious(hasRows());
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

// The request of one page: a server that knows pages answers with `next`
// and `total`; an older one ignores the extra members and sends the whole
// list, as it always did.
function pageQuery(choices, order, after) {
  const query = listQuery(choices);
  query.append("limit", String(PAGE_SIZE));
  query.append("sort", order);
  if (after !== null) {
    query.append("after", after);
  }
  return query;
}

function isPagedAnswer(data) {
  return typeof data?.total === "number" && (typeof data.next === "string" || data.next === null);
}

function addedKey(record) {
  return typeof record?.added_at === "string" ? record.added_at : "";
}

// A whole list in the order asked for: the server's order is newest version
// first, and an added order is made here, newest first, ties kept as sent.
// Time stamps compare as plain text, as the server orders them; a locale's
// collation would cost several times as much over 100,000 records.
function inOrder(records, order) {
  if (order !== "added") {
    return records;
  }
  const newerFirst = (a, b) => (a > b ? -1 : a < b ? 1 : 0);
  return records
    .map((record, index) => ({ record, index, key: addedKey(record) }))
    .sort((a, b) => newerFirst(a.key, b.key) || a.index - b.index)
    .map((entry) => entry.record);
}

// How a row's file is fetched (package-table.js): a link in a browser, the
// shell in the window (row-download.js).
let downloadOffer = () => null;

export function setDownloadOffer(makeOffer) {
  downloadOffer = makeOffer;
}

function listedChoices() {
  return shown === null ? null : shown.choices;
}

export { listedChoices };

function showCounts() {
  const more = shown.rest.length > 0 || shown.next !== null;
  showCount({ shown: shown.count, total: shown.total, more });
}

// Resolves once a frame has shown what changed and what waited for that
// frame has run (a key press, a timer); a page that draws no frames (hidden)
// goes on after a moment all the same.
function afterNextFrame() {
  return new Promise((resolve) => {
    requestAnimationFrame(() => setTimeout(() => setTimeout(resolve, 0), 0));
    setTimeout(resolve, 100);
  });
}

// Fills the table from the first answer and resolves to the success text, or
// to null when a newer load overtook it between its two steps (`current`).
async function showFirstPage(choices, order, body, current) {
  const data = JSON.parse(body);
  const packages = data.packages || [];
  const records = Array.isArray(packages) ? packages : [];
  clearPackageRows();
  if (records.length === 0) {
    showEmptyState();
    shown = null;
    return "Loaded 0 package records.";
  }
  let page = records;
  if (isPagedAnswer(data)) {
    shown = { choices, order, next: data.next, rest: [], count: 0, total: data.total };
  } else {
    // A whole list: its rows are added a page at a time as well, so the
    // table never holds more than the user has scrolled to.
    const all = inOrder(records, order);
    shown = { choices, order, next: null, rest: all.slice(PAGE_SIZE), count: 0, total: all.length };
    page = all.slice(0, PAGE_SIZE);
  }
  // The first rows on screen at once, the count with the rest of the page.
  if (page.length > FIRST_STEP) {
    const own = shown;
    own.filling = true;
    addRecordRows(page.slice(0, FIRST_STEP));
    await afterNextFrame();
    own.filling = false;
    if (!current() || shown !== own) return null;
    page = page.slice(FIRST_STEP);
  }
  showRecords(page);
  return "Loaded " + records.length + " package records.";
}

function addRecordRows(records) {
  shown.count += records.length;
  appendPackageRows(records, downloadOffer);
}

function showRecords(records) {
  try {
    addRecordRows(records);
  } finally {
    showCounts();
  }
}

export function loadPackages() {
  forgetListAnswers();
  const generation = listGeneration;
  const choices = readListChoices();
  const order = sortOrder;
  return runOperation({
    word: "Load",
    screen: "list",
    button: loadListBtn,
    check: () => checkListLoad(choices),
    progress: "Loading package list...",
    request: (endpoint) => fetchText(endpoint, "/packages?" + pageQuery(choices, order, null).toString()),
    succeeded: (body) => showFirstPage(choices, order, body, () => generation === listGeneration),
    failed: markFailedLoad,
    current: () => generation === listGeneration,
  });
}

let moreInFlight = false;

// "Show more", pressed or scrolled to: the next page of the shown list.
export async function showMore() {
  // The first page is still coming in: its own rest goes first.
  if (shown === null || moreInFlight || shown.filling) {
    return;
  }
  if (shown.rest.length > 0) {
    showRecords(shown.rest.splice(0, PAGE_SIZE));
    return;
  }
  if (shown.next === null) {
    return;
  }
  const generation = listGeneration;
  const { choices, order, next } = shown;
  moreInFlight = true;
  try {
    await runOperation({
      word: "Load",
      screen: "list",
      button: showMoreBtn,
      progress: "Loading more package records...",
      request: (endpoint) => fetchText(endpoint, "/packages?" + pageQuery(choices, order, next).toString()),
      succeeded: (body) => {
        const data = JSON.parse(body);
        if (!isPagedAnswer(data) || !Array.isArray(data.packages)) {
          throw new TypeError("the answer to the next page holds no page");
        }
        shown.next = data.next;
        shown.total = data.total;
        showRecords(data.packages);
        return "Showing " + countText(shown.count) + " of " + countText(shown.total) + " package records.";
      },
      current: () => generation === listGeneration,
    });
  } finally {
    moreInFlight = false;
  }
}

// A row of the shown list was deleted on the server.
export function forgetShownRecord() {
  if (shown !== null) {
    shown.count -= 1;
    shown.total -= 1;
    showCounts();
  }
}

// The order the header offers: both are newest first, as the server gives
// them.
export function sortBy(order) {
  if (order === sortOrder) {
    return null;
  }
  sortOrder = order;
  for (const [name, header] of Object.entries(sortHeaders)) {
    if (name === order) {
      header.setAttribute("aria-sort", "descending");
    } else {
      header.removeAttribute("aria-sort");
    }
  }
  if (shown === null && !hasRows()) {
    return null;
  }
  return loadPackages();
}
