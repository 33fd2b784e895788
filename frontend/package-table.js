// The package table: rows built apart from the page and added in one step,
// so that filling costs the same for every row, however many are shown
// already; the empty state, the count beneath and the rows' removal.

import { addedText, countText, digestOf, shortDigest, sizeText } from "./record-format.js";

const packageTableBody = document.getElementById("packageTableBody");
const packageTable = packageTableBody.closest("table");
const packageCount = document.getElementById("packageCount");
const showMoreBtn = document.getElementById("showMoreBtn");

export const COLUMN_COUNT = packageTable.tHead.rows[0].cells.length;

// The record each row shows, for the row's actions.
const rowRecords = new WeakMap();

const PREVIOUS_ANSWER = "Previous answer: the last load failed, these rows may be out of date.";

function cellText(value) {
  return value ? String(value) : "";
}

function textCell(row, text) {
  const cell = document.createElement("td");
  cell.textContent = text;
  row.appendChild(cell);
  return cell;
}

function button(text, label, action) {
  const element = document.createElement("button");
  element.type = "button";
  element.className = "row-button";
  element.textContent = text;
  element.setAttribute("aria-label", label);
  element.dataset.action = action;
  return element;
}

function digestCell(row, record, fileName) {
  const cell = textCell(row, "");
  const digest = digestOf(record);
  if (digest === null) {
    return;
  }
  cell.className = "digest-cell";
  const code = document.createElement("code");
  code.textContent = shortDigest(digest);
  code.title = digest;
  cell.append(
    code,
    button("Copy", "Copy the SHA-256 of " + fileName, "copy-digest"),
    button("Copy check line", "Copy a sha256sum -c line for " + fileName, "copy-check-line"),
  );
}

// The row's own actions. `downloadOffer(record)` says how its file is
// fetched: { href } a link (a browser), { shell: true } a button the
// window's shell answers, null not at all.
function actionsCell(row, record, fileName, downloadOffer) {
  const cell = textCell(row, "");
  cell.className = "actions-cell";
  const offer = downloadOffer(record);
  if (offer?.href) {
    const link = document.createElement("a");
    link.className = "row-button";
    link.href = offer.href;
    link.download = fileName;
    link.textContent = "Download";
    link.setAttribute("aria-label", "Download " + fileName);
    cell.append(link);
  } else if (offer?.shell) {
    cell.append(button("Download", "Download " + fileName, "download"));
  }
  cell.append(button("Delete", "Delete " + fileName, "delete"));
}

function recordRow(record, downloadOffer) {
  const row = document.createElement("tr");
  // Any JSON value may come; one that is no object gives a row of empty cells.
  const fields = record !== null && typeof record === "object" ? record : {};
  const fileName = cellText(fields.filename);
  textCell(row, cellText(fields.version));
  textCell(row, cellText(fields.filename));
  // What a narrow window leaves out (styles.css).
  for (const value of [fields.checksum_filename, fields.stored_path]) {
    textCell(row, cellText(value)).className = "secondary-cell";
  }
  const size = textCell(row, sizeText(fields.size));
  size.className = "size-cell";
  if (size.textContent !== "") {
    size.title = countText(fields.size) + " bytes";
  }
  const added = textCell(row, "");
  added.className = "added-cell";
  const addedShown = addedText(fields.added_at);
  if (addedShown !== "") {
    const time = document.createElement("time");
    time.dateTime = String(fields.added_at);
    time.title = String(fields.added_at);
    // The date and the time each on one line (styles.css): a narrow
    // column puts the time beneath the date, never breaks at a hyphen.
    for (const [index, part] of addedShown.split(" ").entries()) {
      const piece = document.createElement("span");
      piece.textContent = part;
      time.append(...(index > 0 ? [" ", piece] : [piece]));
    }
    added.append(time);
  }
  digestCell(row, fields, fileName);
  actionsCell(row, fields, fileName, downloadOffer);
  return row;
}

// Marks the rows as left over from an earlier answer, or as the current one.
export function markRowsAsPrevious(previous) {
  packageTable.classList.toggle("stale", previous);
  let caption = packageTable.caption;
  if (previous && caption === null) {
    caption = packageTable.createCaption();
    caption.className = "table-note";
    caption.textContent = PREVIOUS_ANSWER;
  }
  caption?.classList.toggle("hidden", !previous);
}

export function hasRows() {
  return packageTableBody.rows.length > 0;
}

// Empties the table, its count and its "Show more".
export function clearPackageRows() {
  markRowsAsPrevious(false);
  packageTableBody.replaceChildren();
  showCount(null);
}

export function showEmptyState() {
  const row = document.createElement("tr");
  const cell = textCell(row, "No packages found");
  cell.colSpan = COLUMN_COUNT;
  packageTableBody.replaceChildren(row);
}

// Adds one row per record after the rows shown; each row remembers its
// record (`recordOfRow`). A record that is null fails here, as it did
// before, with the rows before it added.
export function appendPackageRows(records, downloadOffer) {
  const rows = document.createDocumentFragment();
  let failure = null;
  for (const record of records) {
    if (record === null) {
      failure = new TypeError("a package record is null");
      break;
    }
    const row = recordRow(record, downloadOffer);
    rowRecords.set(row, record);
    rows.appendChild(row);
  }
  packageTableBody.appendChild(rows);
  if (failure !== null) {
    throw failure;
  }
}

export function recordOfRow(row) {
  return rowRecords.get(row);
}

export function removeRow(row) {
  row.remove();
}

// The count beneath the table and whether more can be shown; null hides both.
export function showCount(counts) {
  if (counts === null) {
    packageCount.textContent = "";
    showMoreBtn.hidden = true;
    return;
  }
  packageCount.textContent =
    "Showing " + countText(counts.shown) + " of " + countText(counts.total) + " package records.";
  showMoreBtn.hidden = !counts.more;
}
