// The server's address: typed in "Server URL", saved in local storage, and
// taken afresh by every operation.

import { setStatus } from "./status.js";

export const STORAGE_KEY = "stowbench_ui_server_url";
export const DEFAULT_SERVER_URL = "http://127.0.0.1:8080";
export const SCHEME_MESSAGE = "Server URL must start with http:// or https://.";

// Where an upload goes, under the server address.
export const UPLOAD_PATH = "/packages/upload";

const serverUrlInput = document.getElementById("serverUrl");
const serverUrlNote = document.getElementById("serverUrlNote");

// Whether the address in the field came from storage at start-up or was saved
// since: a note about it then says it was saved.
let shownAddressSaved = false;

export function getServerUrl() {
  return (serverUrlInput.value || "").trim().replace(/\/+$/, "");
}

// Only an absolute http: or https: address reaches a server: anything else
// would be resolved against the page's own origin, which answers every
// request with the page itself, or fail as an unknown scheme.
export function isHttpEndpoint(endpoint) {
  return /^https?:\/\//i.test(endpoint);
}

// The address an operation may use, or null after saying in the status why
// there is none.
export function usableEndpoint() {
  const endpoint = getServerUrl();
  if (!endpoint) {
    setStatus("Please configure server URL first.");
    return null;
  }
  if (!isHttpEndpoint(endpoint)) {
    setStatus(SCHEME_MESSAGE);
    return null;
  }
  return endpoint;
}

// Saves the address and returns the serial of the message that says so, or
// null when there was nothing usable to save.
export function saveEndpoint() {
  const endpoint = getServerUrl();
  if (!endpoint) {
    setStatus("Server URL cannot be empty.");
    return null;
  }
  if (!isHttpEndpoint(endpoint)) {
    setStatus(SCHEME_MESSAGE);
    return null;
  }
  localStorage.setItem(STORAGE_KEY, endpoint);
  shownAddressSaved = true;
  clearEndpointNote();
  return setStatus("Saved endpoint: " + endpoint);
}

function readSavedEndpoint() {
  // Storage can be unavailable to the page's origin; the page must still start.
  try {
    return localStorage.getItem(STORAGE_KEY);
  } catch (error) {
    return null;
  }
}

export function restoreEndpoint() {
  const saved = readSavedEndpoint();
  shownAddressSaved = typeof saved === "string" && saved !== "";
  serverUrlInput.value = shownAddressSaved ? saved : DEFAULT_SERVER_URL;
}

// Says beside the field that `endpoint` did not answer (`error`), unless the
// field has since been given another address: the note is about what the
// field holds.
export function noteEndpointUnanswered(endpoint, error) {
  if (getServerUrl() !== endpoint) return;
  const unanswered = endpoint + " does not answer: " + String(error);
  serverUrlNote.textContent = shownAddressSaved ? "Saved, but " + unanswered : unanswered;
}

// `endpoint` answered: a note that it does not is no longer true.
export function noteEndpointAnswered(endpoint) {
  if (getServerUrl() === endpoint) clearEndpointNote();
}

function clearEndpointNote() {
  serverUrlNote.textContent = "";
}

// An edit makes the field's address one nobody has tried yet.
export function onServerUrlInput() {
  shownAddressSaved = false;
  clearEndpointNote();
}
