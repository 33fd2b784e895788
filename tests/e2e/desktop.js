"use strict";
// The desktop around the window, driven as a user would: files dragged in
// from another program (a separate GTK process offers them and xdotool
// moves the pointer, so the drop goes through the X server and WebKitGTK),
// and the window's close button with the question it may ask.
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

async function screenPointOf(session, css) {
  const rect = await session.windowRect();
  const box = await session.script(
    "const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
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

// The question the window asks when it is closed during an upload, or null.
function closeQuestion() {
  const windows = visibleWindows("^Upload in progress$");
  return windows.length > 0 ? windows[windows.length - 1] : null;
}

// Answers the close question with one of its buttons, by its mnemonic.
function answerCloseQuestion(dialog, answer) {
  xdotool("windowfocus", "--sync", dialog);
  xdotool("key", "--clearmodifiers", answer === "Quit" ? "alt+q" : "alt+k");
}

module.exports = {
  offerDrag,
  dragTo,
  screenPointOf,
  pause,
  requestClose,
  closeQuestion,
  answerCloseQuestion,
};
