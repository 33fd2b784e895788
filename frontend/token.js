// The access token of the server in "Server URL": typed once, handed to
// the shell, which keeps it in the desktop's keyring. The page never keeps
// it and only learns whether one is saved. Shown only inside the program's
// window: a browser has no keyring to put it in.

import { getServerUrl, isHttpEndpoint } from "./endpoint.js";
import {
  SERVER_OUTCOME,
  UNENCRYPTED_TOKEN_MESSAGE,
  askShell,
  findServerBridge,
  forgetTokenMessage,
  saveTokenMessage,
  tokenStatusMessage,
} from "./server-bridge.js";

export const TOKEN_SAVED = "A token is saved for this server.";
export const NO_TOKEN = "No token is saved for this server.";
export const TOKEN_EMPTY = "Type the token first.";

const tokenControls = document.querySelector(".token-controls");
const tokenInput = document.getElementById("serverToken");
const tokenNote = document.getElementById("serverTokenNote");

// What the note says about the field's server when nothing went wrong.
let savedState = "";

function showNote(text) {
  tokenNote.textContent = text;
}

function showReply(server, reply) {
  // The answer is about the address the field held when it was asked.
  if (getServerUrl() !== server) return;
  if (reply.outcome === SERVER_OUTCOME.token) {
    savedState = reply.saved === true ? TOKEN_SAVED : NO_TOKEN;
    showNote(savedState);
  } else {
    showNote(String(reply.message ?? "the shell did not answer"));
  }
}

async function ask(server, message) {
  const bridge = findServerBridge();
  if (!bridge) return;
  let reply;
  try {
    reply = await askShell(bridge, message);
  } catch (error) {
    reply = { outcome: SERVER_OUTCOME.error, message: String(error) };
  }
  showReply(server, reply);
}

// Says whether a token is saved for the address in the field.
export async function refreshTokenState() {
  const server = getServerUrl();
  if (!isHttpEndpoint(server)) {
    savedState = "";
    showNote("");
    return;
  }
  await ask(server, tokenStatusMessage(server));
}

export function initTokenControls() {
  if (!findServerBridge()) return;
  tokenControls.hidden = false;
  refreshTokenState();
}

export async function onSaveToken() {
  const server = getServerUrl();
  const token = tokenInput.value.trim();
  // The field is emptied at once: the secret is never shown again.
  tokenInput.value = "";
  if (!isHttpEndpoint(server)) {
    showNote("Server URL must start with http:// or https://.");
    return;
  }
  if (token === "") {
    showNote(TOKEN_EMPTY);
    return;
  }
  await ask(server, saveTokenMessage(server, token));
}

export async function onForgetToken() {
  const server = getServerUrl();
  tokenInput.value = "";
  if (!isHttpEndpoint(server)) {
    showNote("Server URL must start with http:// or https://.");
    return;
  }
  await ask(server, forgetTokenMessage(server));
}

// What a token may not do, by the request that was refused.
export function refusedWork(method, path) {
  if (path.startsWith("/packages/upload")) return "upload";
  if (path.startsWith("/packages/sync")) return "sync";
  if (method === "DELETE") return "delete";
  return "read";
}

function reasonOf(body) {
  try {
    const data = JSON.parse(body);
    if (typeof data?.error === "string") return data.error;
  } catch (error) {
    // Not the server's JSON reason: the body itself says it.
  }
  return String(body);
}

// Beside the token field: a server that asks for a token (401) or refuses
// this one (403), with the server's reason; an answer that passed clears it.
export function noteAnswerStatus(endpoint, work, status, body) {
  if (getServerUrl() !== endpoint) return;
  if (status === 401) {
    showNote("The server needs a token (401): " + reasonOf(body));
  } else if (status === 403) {
    showNote("This token may not " + work + ": " + reasonOf(body));
  } else if (status >= 200 && status < 300 && tokenNote.textContent !== savedState) {
    showNote(savedState);
  }
}

// The shell would not send the token in the clear: said beside the field too.
export function noteRequestError(endpoint, message) {
  if (getServerUrl() === endpoint && message === UNENCRYPTED_TOKEN_MESSAGE) showNote(message);
}
