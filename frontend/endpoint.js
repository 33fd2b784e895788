// The server's address: typed in "Server URL", saved in local storage, and
// taken afresh by every operation.

import { setStatus } from "./status.js";

export const STORAGE_KEY = "stowbench_ui_server_url";
export const DEFAULT_SERVER_URL = "http://127.0.0.1:8080";
export const SCHEME_MESSAGE = "Server URL must start with http:// or https://.";

// Where an upload goes, under the server address.
export const UPLOAD_PATH = "/packages/upload";

const serverUrlInput = document.getElementById("serverUrl");

export function getServerUrl() {
  return (serverUrlInput.value || "").trim().replace(/\/+$/, "");
}

// Only an absolute http: or https: address reaches a server: anything else
// would be resolved against the page's own origin, which answers every
// request with the page itself, or fail as an unknown scheme.
export function isHttpEndpoint(endpoint) {
  return /^https?:\/\//i.test(endpoint);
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
  serverUrlInput.value = typeof saved === "string" && saved !== "" ? saved : DEFAULT_SERVER_URL;
}
