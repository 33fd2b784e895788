// The status line: the page's one place to answer the user. Each message
// replaces the one before; the module remembers which message is shown, so
// nothing has to read it back from the page.

const statusBlock = document.getElementById("status");

// Counts the messages shown, so a late addition can tell whether the message
// it belongs to is still the one on screen.
let shownSerial = 0;
let shownMessage = "";
// What a check's message is about ("upload", "list", "file"), so that it can
// go once it no longer describes the page; null for every other message.
let shownAbout = null;

// The message shown when nothing is left to say.
export const IDLE_STATUS = "Ready";

function write(message, about = null) {
  // textContent keeps server text and file names from ever becoming markup.
  statusBlock.textContent = message;
  // A long message scrolls inside the block: its first line, the seed's own,
  // is the one to see first.
  statusBlock.scrollTop = 0;
  shownSerial += 1;
  shownMessage = message;
  shownAbout = about;
  return shownSerial;
}

// Shows a check's message about one part of the page (see shownAbout).
export function setCheckStatus(message, about) {
  const serial = setStatus(message);
  shownAbout = about;
  return serial;
}

// The part of the page changed: a check's message about it no longer holds.
export function clearCheckStatus(about) {
  if (shownAbout !== null && shownAbout === about) {
    write(IDLE_STATUS);
  }
}

// Every message that answers the user. The block is a polite live region for
// screen readers, and its card keeps to the window's bottom edge (styles.css),
// so the page never moves to show it. Returns the message's serial.
export function setStatus(message) {
  return write(message);
}

// Adds a line under the message `serial`, if that message is still shown: a
// later message has said something newer, which the line must not spoil.
export function addStatusLine(serial, line) {
  if (serial === shownSerial) {
    setStatus(shownMessage + "\n" + line);
  }
}
