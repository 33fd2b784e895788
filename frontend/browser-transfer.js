// An upload sent by the page itself, as in any browser: the checksum file is
// computed here and the form, built by the browser, posted with
// XMLHttpRequest. Inside the window the shell sends every upload instead
// (bridge-transfer.js), with the server's token.

import { UPLOAD_PATH } from "./endpoint.js";
import { CHECKSUM_SUFFIX } from "./file-name-rules.js";
import { LINUX, markUnreachable } from "./operation.js";
import { CANCELLED, showUploadProgress } from "./transfer-progress.js";

function toHex(buffer) {
  return Array.from(new Uint8Array(buffer), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

// The file's SHA-256 as lower-case hex, computed by the page itself.
export async function sha256InPage(file) {
  return toHex(await crypto.subtle.digest("SHA-256", await file.arrayBuffer()));
}

async function createChecksumFile(file) {
  const name = file.name + CHECKSUM_SUFFIX;
  // Same line form as sha256sum's text mode; the Blob writes it as UTF-8.
  const line = (await sha256InPage(file)) + "  " + file.name + "\n";
  return { name, blob: new Blob([line], { type: "text/plain" }) };
}

function buildUploadForm(meta, file, checksum) {
  const form = new FormData();
  form.append("os", meta.os);
  form.append("package", meta.packageName);
  form.append("version", meta.version);
  form.append("file", file, file.name);
  form.append("checksum_file", checksum.blob, checksum.name);
  form.append("filename", file.name);
  form.append("checksum_filename", checksum.name);
  if (meta.os === LINUX) {
    form.append("distro", meta.distro);
    form.append("release", meta.release);
  }
  return form;
}

// fetch cannot report the bytes sent; XMLHttpRequest can (at the price of a
// preflight), and it can be aborted.
function sendWithXhr(endpoint, form, cancelled, showProgress) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    const startedAt = performance.now();
    xhr.open("POST", endpoint + UPLOAD_PATH);
    // Bytes, so the body is read as UTF-8 whatever charset it declares.
    xhr.responseType = "arraybuffer";
    xhr.upload.onprogress = (event) => {
      const seconds = (performance.now() - startedAt) / 1000;
      showProgress("Sending", event.loaded, event.total, seconds > 0 ? Math.round(event.loaded / seconds) : 0);
    };
    xhr.onload = () => {
      const body = new TextDecoder("utf-8").decode(xhr.response);
      resolve({ ok: xhr.status >= 200 && xhr.status <= 299, status: xhr.status, body });
    };
    xhr.onerror = () =>
      reject(
        markUnreachable(
          new TypeError("the request failed (no connection, or an answer this page may not read)"),
          endpoint,
        ),
      );
    xhr.onabort = () => resolve(CANCELLED);
    cancelled.then(() => xhr.abort());
    xhr.send(form);
  });
}

// `showBytes(label, done, total, bytesPerSecond)` follows the body; by
// default the upload screen's own progress bar does.
export async function sendFromPage(endpoint, meta, file, cancelled, showProgress, showBytes = showUploadProgress) {
  const checksum = await Promise.race([createChecksumFile(file), cancelled]);
  if (checksum === CANCELLED) return CANCELLED;
  showProgress("Uploading package...");
  return sendWithXhr(endpoint, buildUploadForm(meta, file, checksum), cancelled, showBytes);
}
