// The status line: the page's one place to answer the user. Each message
// replaces the one before; the module remembers which message is shown, so
// nothing has to read it back from the page.

const statusBlock = document.getElementById("status");
const statusCard = statusBlock.closest(".card");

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
  shownSerial += 1;
  shownMessage = message;
  shownAbout = about;
  return shownSerial;
}

// Writes the status without moving the page (start-up: the user has asked for
// nothing yet). Returns the message's serial.
export function setStatusWithoutScrolling(message) {
  return write(message);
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

// Every message that answers the user: the block is a polite live region for
// screen readers, and a card scrolled out of view is brought back into it.
// Returns the message's serial.
export function setStatus(message) {
  const serial = write(message);
  const box = statusCard.getBoundingClientRect();
  if (box.top < 0 || box.bottom > window.innerHeight) {
    statusCard.scrollIntoView({ block: "nearest" });
  }
  return serial;
}

// Adds a line under the message `serial`, if that message is still shown: a
// later message has said something newer, which the line must not spoil.
export function addStatusLine(serial, line) {
  if (serial === shownSerial) {
    setStatus(shownMessage + "\n" + line);
  }
}
