// Inside the window, a file the shell did not see chosen (a file input
// filled by a script, or a drop the shell could not read) reaches it as
// its bytes: handed over in parts, which the shell keeps in a temporary
// file of its own, so memory stays flat for a file of any size. The shell
// then sends that file as it sends a chosen one (its form, its checksum,
// the server's token): the page builds no request of its own.

import { SERVER_OUTCOME, askShell, bodyDropMessage, bodyOpenMessage, bodyPartMessage } from "./server-bridge.js";
import { CANCELLED } from "./transfer-progress.js";

// Bytes a message carries; the shell takes up to 8 MiB.
const PART_BYTES = 1024 * 1024;

function base64Of(bytes) {
  if (typeof bytes.toBase64 === "function") return bytes.toBase64();
  let text = "";
  for (let at = 0; at < bytes.length; at += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return btoa(text);
}

// The shell's reply to a body message; anything but `body` ends the upload.
async function expectBody(bridge, message) {
  const reply = await askShell(bridge, message);
  if (reply.outcome !== SERVER_OUTCOME.body) {
    throw new Error(String(reply.message ?? "the shell did not take the file's bytes"));
  }
  return reply;
}

export function dropHandedFile(bridge, id) {
  askShell(bridge, bodyDropMessage(id));
}

// Hands `file`'s bytes to the shell, one part after another (the shell
// refuses a part sent before the last one's reply). Resolves to the id of
// the body that holds them, or CANCELLED (the body then let go);
// `showBytes(done, total, bytesPerSecond)` follows the handing over.
export async function handFileToShell(bridge, file, cancelled, showBytes) {
  const { id } = await expectBody(bridge, bodyOpenMessage());
  const orCancelled = (step) => Promise.race([step, cancelled]);
  try {
    const startedAt = performance.now();
    for (let at = 0; at < file.size; at += PART_BYTES) {
      const bytes = await orCancelled(file.slice(at, at + PART_BYTES).arrayBuffer());
      if (bytes === CANCELLED) {
        dropHandedFile(bridge, id);
        return CANCELLED;
      }
      if ((await orCancelled(expectBody(bridge, bodyPartMessage(id, base64Of(new Uint8Array(bytes)))))) === CANCELLED) {
        dropHandedFile(bridge, id);
        return CANCELLED;
      }
      const handed = Math.min(at + PART_BYTES, file.size);
      const seconds = (performance.now() - startedAt) / 1000;
      showBytes(handed, file.size, seconds > 0 ? Math.round(handed / seconds) : 0);
    }
    return id;
  } catch (error) {
    dropHandedFile(bridge, id);
    throw error;
  }
}
