// The page's own upload inside the window: the form the page built is
// handed to the shell in parts, and the shell sends it with the server's
// token, as it sends the page's other requests. The page never holds the
// token; the parts wait in a temporary file of the shell's, so memory
// stays flat for a file of any size.

import { UPLOAD_PATH } from "./endpoint.js";
import { markUnreachable } from "./operation.js";
import {
  SERVER_OUTCOME,
  askShell,
  bodyDropMessage,
  bodyOpenMessage,
  bodyPartMessage,
  bodySendMessage,
} from "./server-bridge.js";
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
    throw new Error(String(reply.message ?? "the shell did not take the upload's body"));
  }
  return reply;
}

const BOUNDARY_CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A name in a part's header, escaped as the web view escapes it.
function headerName(text) {
  return text.replace(/"/g, "%22").replace(/\r/g, "%0D").replace(/\n/g, "%0A");
}

// The form as multipart/form-data, as the web view would encode it for its
// own request: pieces of bytes and the files themselves, read later in
// slices. The web view cannot stream a form that holds a picked file
// (new Response(form) fails to read it), but it can slice the file.
function multipartOf(form) {
  const random = crypto.getRandomValues(new Uint8Array(16));
  const boundary = "----WebKitFormBoundary" + Array.from(random, (b) => BOUNDARY_CHARACTERS[b % 62]).join("");
  const encoder = new TextEncoder();
  const pieces = [];
  for (const [name, value] of form) {
    const head = "--" + boundary + '\r\nContent-Disposition: form-data; name="' + headerName(name) + '"';
    if (typeof value === "string") {
      pieces.push(encoder.encode(head + "\r\n\r\n" + value + "\r\n"));
    } else {
      const type = value.type || "application/octet-stream";
      pieces.push(
        encoder.encode(head + '; filename="' + headerName(value.name) + '"\r\nContent-Type: ' + type + "\r\n\r\n"),
      );
      pieces.push(value, encoder.encode("\r\n"));
    }
  }
  pieces.push(encoder.encode("--" + boundary + "--\r\n"));
  const size = pieces.reduce((sum, piece) => sum + (piece instanceof Blob ? piece.size : piece.length), 0);
  return { contentType: "multipart/form-data; boundary=" + boundary, pieces, size };
}

// The pieces' bytes in parts of PART_BYTES (the last may be shorter).
async function* partsOf(pieces) {
  let part = new Uint8Array(PART_BYTES);
  let filled = 0;
  for (const piece of pieces) {
    const length = piece instanceof Blob ? piece.size : piece.length;
    for (let at = 0; at < length;) {
      const take = Math.min(PART_BYTES - filled, length - at);
      const bytes =
        piece instanceof Blob
          ? new Uint8Array(await piece.slice(at, at + take).arrayBuffer())
          : piece.subarray(at, at + take);
      part.set(bytes, filled);
      filled += bytes.length;
      at += take;
      if (filled === PART_BYTES) {
        yield part;
        part = new Uint8Array(PART_BYTES);
        filled = 0;
      }
    }
  }
  if (filled > 0) yield part.subarray(0, filled);
}

// Resolves to the server's answer { ok, status, body }, or CANCELLED;
// `showBytes(label, done, total, bytesPerSecond)` follows the handing over.
export async function sendFormThroughShell(bridge, endpoint, form, cancelled, showBytes) {
  const { contentType, pieces, size } = multipartOf(form);
  const { id } = await expectBody(bridge, bodyOpenMessage());
  // Cancel lets go of the body at once, and ends its sending if under way.
  cancelled.then(() => askShell(bridge, bodyDropMessage(id)));
  const orCancelled = (step) => Promise.race([step, cancelled]);
  try {
    const startedAt = performance.now();
    let handed = 0;
    const parts = partsOf(pieces);
    for (;;) {
      const next = await orCancelled(parts.next());
      if (next === CANCELLED) return CANCELLED;
      if (next.done) break;
      if ((await orCancelled(expectBody(bridge, bodyPartMessage(id, base64Of(next.value))))) === CANCELLED) {
        return CANCELLED;
      }
      handed += next.value.length;
      const seconds = (performance.now() - startedAt) / 1000;
      showBytes("Sending", handed, size, seconds > 0 ? Math.round(handed / seconds) : 0);
    }
    const reply = await orCancelled(askShell(bridge, bodySendMessage(id, endpoint, UPLOAD_PATH, contentType)));
    if (reply === CANCELLED) return CANCELLED;
    if (reply.outcome === SERVER_OUTCOME.response) {
      const status = Number(reply.status);
      return { ok: status >= 200 && status <= 299, status, body: String(reply.body ?? "") };
    }
    const error = new Error(String(reply.message ?? "the shell sent no answer"));
    throw reply.unreachable === true ? markUnreachable(error, endpoint) : error;
  } catch (error) {
    askShell(bridge, bodyDropMessage(id));
    throw error;
  }
}
