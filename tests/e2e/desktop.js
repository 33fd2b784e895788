"use strict";
// The desktop around the window, driven as a user would: files dragged in
// from another program (a separate GTK process offers them and xdotool
// moves the pointer, so the drop goes through the X server and WebKitGTK),
// the window's close button with the question it may ask, and, for the
// program started without a test driver, the keyboard, the file picker and
// the clipboard.
const { spawn, execFileSync } = require("node:child_process");
const readline = require("node:readline");
const { waitFor } = require("./webdriver");

const SOURCE_X = 1200;
const SOURCE_Y = 80;

function dragSourcePath() {
  const value = process.env.STOWBENCH_DRAG_SOURCE;
  if (!value) throw new Error("STOWBENCH_DRAG_SOURCE is not set: run this suite through ctest");
  return value;
}

// Starts the drag source offering files (absolute paths) or, with text, a
// piece of plain text; resolves once its window is on screen.
async function offerDrag(offer) {
  const args = [
    String(SOURCE_X),
    String(SOURCE_Y),
    ...(offer.text !== undefined ? ["--text", offer.text] : offer.files),
  ];
  const child = spawn(dragSourcePath(), args, { stdio: ["ignore", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    lines.once("line", resolve);
    child.once("exit", (code) => reject(new Error(`drag source exited with ${code}`)));
  });
  return {
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      await exited;
    },
  };
}

const xdotool = (...args) => execFileSync("xdotool", args.map(String));
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Presses on the drag source, moves in steps to (x, y) in screen pixels and,
// while still holding, runs duringHover; then releases there.
async function dragTo(x, y, duringHover = async () => {}) {
  xdotool("mousemove", SOURCE_X + 80, SOURCE_Y + 40);
  await pause(100);
  xdotool("mousedown", 1);
  const steps = 12;
  for (let i = 1; i <= steps; i += 1) {
    const px = Math.round(SOURCE_X + 80 + ((x - SOURCE_X - 80) * i) / steps);
    const py = Math.round(SOURCE_Y + 40 + ((y - SOURCE_Y - 40) * i) / steps);
    xdotool("mousemove", px, py);
    // X drag-and-drop is a conversation between two processes; each step
    // gives it a moment, as a hand would.
    await pause(40);
  }
  xdotool("mousemove", x + 2, y + 2);
  await pause(100);
  const seen = await duringHover();
  xdotool("mouseup", 1);
  return seen;
}

// The screen point at the middle of the element, which is first scrolled into
// the middle of the view, as a user brings into sight what they aim at (the
// status card covers the foot of the view).
async function screenPointOf(session, css) {
  const rect = await session.windowRect();
  const box = await session.script(
    'const e = document.querySelector(arguments[0]); e.scrollIntoView({ block: "center" }); const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];',
    css,
  );
  return [Math.round(rect.x + box[0]), Math.round(rect.y + box[1])];
}

const visibleWindows = (name) => {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", name]).toString().split("\n").filter(Boolean);
  } catch {
    return []; // xdotool fails when nothing matches
  }
};

// Clicks the window's close button, as far as the program can tell.
function requestClose(title = "^Stowbench UI$") {
  const tool = process.env.STOWBENCH_CLOSE_REQUEST;
  if (!tool) throw new Error("STOWBENCH_CLOSE_REQUEST is not set: run this suite through ctest");
  for (const window of visibleWindows(title)) execFileSync(tool, [window]);
}

// The question the window asks when it is closed during an upload or a
// download, or null.
function closeQuestion() {
  const windows = visibleWindows("^(Upload|Download|Transfers) in progress$");
  return windows.length > 0 ? windows[windows.length - 1] : null;
}

// Answers the close question with one of its buttons, by its mnemonic.
function answerCloseQuestion(dialog, answer) {
  xdotool("windowfocus", "--sync", dialog);
  xdotool("key", "--clearmodifiers", answer === "Quit" ? "alt+q" : "alt+k");
}

// Keyboard input to whichever window has the focus (xdotool key names).
function pressKeys(...keys) {
  xdotool("key", "--delay", 15, ...keys);
}

function typeText(text) {
  xdotool("type", "--delay", 3, "--", text);
}

// Whether the test's display still answers a new client, to tell a fault of
// the program from one of the display.
function displayState() {
  try {
    execFileSync("xdpyinfo", { stdio: "ignore", timeout: 10000 });
    return `the display ${process.env.DISPLAY} answers`;
  } catch {
    return `the display ${process.env.DISPLAY} does not answer either`;
  }
}

// Gives the keyboard focus to the visible window titled `title` (a regular
// expression) once it is on screen; resolves with its id. With `program`
// (started by the fixtures), its end stops the wait at once and says why.
async function focusWindow(title, timeoutMs = 60000, program = null) {
  const found = await waitFor(
    `a window titled ${title}`,
    () => {
      const window = visibleWindows(title)[0];
      if (window) return { window };
      const ended = program?.ended();
      return ended ? { ended } : null;
    },
    timeoutMs,
  );
  if (found.ended) throw new Error(`no window titled ${title}: ${found.ended} (${displayState()})`);
  const { window } = found;
  execFileSync("xdotool", ["windowfocus", "--sync", window], { timeout: 10000 });
  return window;
}

// Chooses `file` in the window's file picker, which the page has just been
// asked to open: types the path into its location field and accepts it.
// The page's picker takes several files, so the dialog says so in its title.
async function chooseInPicker(file, title = "^Select Files$") {
  const dialog = await focusWindow(title, 30000);
  // The location field opens on the key press; keys that reach it before it
  // is on screen go astray, the release of this one included.
  xdotool("keydown", "ctrl+l");
  await pause(300);
  xdotool("keyup", "ctrl+l");
  typeText(file);
  const closed = () => !visibleWindows(title).includes(dialog);
  // The location field completes what was typed from the folder it reads
  // meanwhile, and ignores a Return that comes before it is done; a user
  // would press again.
  for (let attempt = 1; ; attempt += 1) {
    await pause(500);
    pressKeys("Return");
    try {
      await waitFor("the file picker to close", closed, attempt < 3 ? 5000 : 10000);
      return;
    } catch (err) {
      if (attempt === 3) throw err;
    }
  }
}

// What the page of the window titled `title` shows under its "Status"
// heading, read as a user may: select all, copy, paste elsewhere.
async function statusShown(title = "^Stowbench UI$") {
  await focusWindow(title);
  pressKeys("ctrl+a", "ctrl+c");
  let text;
  try {
    text = execFileSync("xclip", ["-o", "-selection", "clipboard"], { timeout: 5000, stdio: "pipe" }).toString();
  } catch (err) {
    if (err.code === "ENOENT") throw new Error("xclip is missing: install the Debian package xclip");
    throw new Error(`nothing to paste: ${err.stderr?.toString().trim() || err.message}`);
  }
  // The status block is the page's last section.
  const heading = text.indexOf("\nStatus\n");
  if (heading < 0) throw new Error(`the copied text has no Status heading: ${JSON.stringify(text)}`);
  return text.slice(heading + "\nStatus\n".length).replace(/^\n+/, "");
}

module.exports = {
  visibleWindows,
  pressKeys,
  typeText,
  focusWindow,
  chooseInPicker,
  statusShown,
  offerDrag,
  dragTo,
  screenPointOf,
  pause,
  requestClose,
  closeQuestion,
  answerCloseQuestion,
};
