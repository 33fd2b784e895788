// The page's side of the server bridge: inside the program's window the
// shell sends the page's requests to the server, adding the token it keeps
// in the desktop's keyring, and saves or forgets that token. The contract
// is written down in shell/upload_bridge.md; the shell's side is
// shell/src/server/server_bridge_contract.hpp. A test holds both to it.

import { findBridge } from "./bridge-contract.js";

export const SERVER_HANDLER = "stowbenchServer";

// The `outcome` of a reply.
export const SERVER_OUTCOME = Object.freeze({
  response: "response",
  held: "held",
  error: "error",
  token: "token",
  body: "body",
});

// The shell's refusal to send a token in the clear.
export const UNENCRYPTED_TOKEN_MESSAGE = "The token would travel unencrypted; use https:// for this server.";

// The server bridge of the window the page runs in, or null in a browser.
export function findServerBridge() {
  return findBridge(SERVER_HANDLER);
}

export function requestMessage(method, server, path) {
  return JSON.stringify({ action: "request", method, server, path });
}

export function tokenStatusMessage(server) {
  return JSON.stringify({ action: "token-status", server });
}

export function saveTokenMessage(server, token) {
  return JSON.stringify({ action: "save-token", server, token });
}

export function forgetTokenMessage(server) {
  return JSON.stringify({ action: "forget-token", server });
}

// Sends `message` and reads the reply; a reply that is not JSON becomes an
// error reply, so the caller has one shape to look at.
export async function askShell(bridge, message) {
  const text = await bridge.postMessage(message);
  try {
    return JSON.parse(text);
  } catch (error) {
    return { outcome: SERVER_OUTCOME.error, message: "the shell's reply is not JSON: " + String(text) };
  }
}

// Bytes decoded between two turns of the page's event loop.
const DECODE_SLICE = 1024 * 1024;

// Lets the page answer what waits (a key, a click, a frame) without the
// 4 ms a chain of timers is held back by.
function pause() {
  return new Promise((resolve) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      resolve();
    };
    port2.postMessage(null);
  });
}

// The body of a `held` reply: a large answer the shell keeps for the page
// to read once from the page's own scheme, as bytes, in place of carrying
// it inside the reply (which cost a second copy and a second parse). It is
// decoded as it comes, a slice at a time: `text()` decodes 36 MB in one
// task, and the window froze for a second. UTF-8, a byte order mark dropped
// and bad sequences replaced, as `text()` reads it.
export async function readHeldBody(bodyUrl) {
  const response = await fetch(String(bodyUrl), { cache: "no-store" });
  if (!response.ok) {
    throw new Error(
      "the shell's copy of the answer could not be read (" + response.status + "): " + (await response.text()),
    );
  }
  if (response.body === null) {
    return response.text();
  }
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let text = "";
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    for (let offset = 0; offset < value.length; offset += DECODE_SLICE) {
      text += decoder.decode(value.subarray(offset, offset + DECODE_SLICE), { stream: true });
      await pause();
    }
  }
  return text + decoder.decode();
}

// A file's bytes, handed to the shell in parts of base64 `data`, for the
// upload bridge's `start` to send as the package (it names the body), or dropped.
export function bodyOpenMessage() {
  return JSON.stringify({ action: "body-open" });
}

export function bodyPartMessage(id, data) {
  return JSON.stringify({ action: "body-part", id, data });
}

export function bodyDropMessage(id) {
  return JSON.stringify({ action: "body-drop", id });
}
