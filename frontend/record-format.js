// How a package record's values read in the table and in messages: sizes,
// times, digests, counts, the record's identity and name. Plain functions
// over values.

import { LINUX } from "./operation.js";

const UNITS = ["B", "KiB", "MiB", "GiB", "TiB"];

// Counts read with thousands separators in every locale: "100,000".
export function countText(count) {
  return Number(count).toLocaleString("en-US");
}

// Between a size's number and its unit: a narrow table never puts the unit
// on a line of its own.
const NO_BREAK_SPACE = "\u00a0";

// "512 B", "1.4 KiB", "12.0 MiB" (number and unit held together); "" for
// anything that is no byte count.
export function sizeText(size) {
  if (typeof size !== "number" || !Number.isFinite(size) || size < 0) {
    return "";
  }
  let value = size;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return (unit === 0 ? String(value) : value.toFixed(1)) + NO_BREAK_SPACE + UNITS[unit];
}

function twoDigits(value) {
  return String(value).padStart(2, "0");
}

// The server's UTC time stamp as the user's local "2026-12-16 04:19"; text
// that is no time stamp is shown as it came.
export function addedText(addedAt) {
  if (typeof addedAt !== "string" || addedAt === "") {
    return "";
  }
  const time = new Date(addedAt);
  if (Number.isNaN(time.getTime())) {
    return addedAt;
  }
  return (
    time.getFullYear() +
    "-" +
    twoDigits(time.getMonth() + 1) +
    "-" +
    twoDigits(time.getDate()) +
    " " +
    twoDigits(time.getHours()) +
    ":" +
    twoDigits(time.getMinutes())
  );
}

// A SHA-256 digest as 64 lower-case hexadecimal digits, or null.
export function digestOf(record) {
  const digest = record?.sha256;
  return typeof digest === "string" && /^[0-9a-f]{64}$/i.test(digest) ? digest.toLowerCase() : null;
}

// Enough of a digest to tell records apart by eye.
export function shortDigest(digest) {
  return digest.slice(0, 12) + "…";
}

// The line `sha256sum -c` reads: digest, two blanks, file name.
export function checkLine(digest, fileName) {
  return digest + "  " + fileName + "\n";
}

function text(value) {
  return typeof value === "string" ? value : "";
}

// The record's identity: its own members where the server gives them, else
// the choices its list was loaded for.
export function recordIdentity(record, choices) {
  const os = text(record.os) || choices.os;
  return {
    os,
    packageName: text(record.package) || choices.packageName,
    version: text(record.version),
    distro: os === LINUX ? text(record.distro) || choices.distro : "",
    release: os === LINUX ? text(record.release) || choices.release : "",
    fileName: text(record.filename),
  };
}

// "hello 1.4.0 (debian 12)", "tool 2.0 (windows)": the record as the user
// chose it.
export function recordName(identity) {
  const where = identity.os === LINUX ? identity.distro + " " + identity.release : identity.os;
  return identity.packageName + " " + identity.version + " (" + where + ")";
}
