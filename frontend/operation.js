// The life of one operation that talks to the server, the same for upload,
// list load and sync: endpoint, checks, progress, disabled button, outcome.

import { noteEndpointAnswered, noteEndpointUnanswered, usableEndpoint } from "./endpoint.js";
import { SERVER_OUTCOME, askShell, findServerBridge, readHeldBody, requestMessage } from "./server-bridge.js";
import { setCheckStatus, setStatus } from "./status.js";
import { noteAnswerStatus, noteRequestError, refusedWork } from "./token.js";

export const LINUX = "linux";

// Thrown by a request that the user cancelled.
export class OperationCancelled extends Error {}

// Requests that never got an answer the page may read, with the server
// address they were sent to.
const unreachable = new WeakMap();

// Marks `error` as a request to `endpoint` that got no answer, and says so
// beside the address field; returns it.
export function markUnreachable(error, endpoint) {
  if (error !== null && typeof error === "object") {
    unreachable.set(error, endpoint);
  }
  noteEndpointUnanswered(endpoint, error);
  return error;
}

// The error text of a failed step, and beneath it, for a server that could
// not be reached, the address and the likely fix.
export function errorText(error) {
  const endpoint = unreachable.get(error);
  const text = String(error);
  return endpoint === undefined
    ? text
    : text + "\nCould not reach " + endpoint + " — is the server running, and is the address right?";
}

// The reason in the reference server's error answer, {"error": reason}, or
// null for any other body.
export function serverReason(body) {
  try {
    const data = JSON.parse(body);
    return typeof data?.error === "string" ? data.error : null;
  } catch (parseError) {
    return null;
  }
}

// What a failure status means, beneath the answer itself: the server's
// reason as text.
function sayServerReason(status, body) {
  const reason = serverReason(body);
  return reason === null ? "" : "The server says: " + reason;
}

// Why the shell got no answer, shown as its message alone.
class ShellRequestError extends Error {
  toString() {
    return this.message;
  }
}

// Inside the window the shell sends the request, with the token it keeps
// for this server; the page never holds the token.
async function shellFetchText(bridge, endpoint, path, method) {
  let reply;
  try {
    reply = await askShell(bridge, requestMessage(method, endpoint, path));
  } catch (error) {
    throw new ShellRequestError(String(error));
  }
  if (reply.outcome === SERVER_OUTCOME.response || reply.outcome === SERVER_OUTCOME.held) {
    const status = Number(reply.status);
    let body;
    try {
      body = reply.outcome === SERVER_OUTCOME.held ? await readHeldBody(reply.bodyUrl) : String(reply.body ?? "");
    } catch (error) {
      throw new ShellRequestError(String(error?.message ?? error));
    }
    return { ok: status >= 200 && status < 300, status, body };
  }
  const message = String(reply.message ?? "the shell sent no answer");
  noteRequestError(endpoint, message);
  const error = new ShellRequestError(message);
  throw reply.unreachable === true ? markUnreachable(error, endpoint) : error;
}

// Sends a request to the server at `endpoint` and hands back what every
// transport does: the status and the whole body as text.
export async function fetchText(endpoint, path, init) {
  const method = init?.method ?? "GET";
  const bridge = findServerBridge();
  let answer;
  if (bridge && init?.body === undefined) {
    answer = await shellFetchText(bridge, endpoint, path, method);
  } else {
    let response;
    try {
      response = await fetch(endpoint + path, init);
    } catch (error) {
      throw markUnreachable(error, endpoint);
    }
    answer = { ok: response.ok, status: response.status, body: await response.text() };
  }
  noteEndpointAnswered(endpoint);
  noteAnswerStatus(endpoint, refusedWork(method, path), answer.status, answer.body);
  return answer;
}

// Enables a distro and a release control exactly while an OS control reads
// "linux"; their text or choice stays either way.
export function followLinuxChoice(osControl, distroControl, releaseControl) {
  const isLinux = osControl.value === LINUX;
  distroControl.disabled = !isLinux;
  releaseControl.disabled = !isLinux;
}

// Runs one operation:
//   word      "Upload", "Load", "Sync": the first word of its failure messages;
//   button    disabled from the click until the operation ends, whatever the end;
//   check()   the operation's own checks in order: the first failure's message,
//             or "" when all pass; a message may be { message, about } to say
//             which part of the page it is about (status.js), else it is
//             about the operation's screen;
//   screen    "upload" or "list": where the operation's button is;
//   progress  shown once the checks pass;
//   request(endpoint, showProgress)
//             does the work and resolves to { ok, status, body } (fetchText's
//             shape, whatever carries it); showProgress(text) replaces the
//             progress text between its steps;
//   succeeded(body)
//             the success text for a body, or a promise of it (it may also
//             fill the page); a throw is reported like a failed request; null
//             (or a run no longer current once it resolves) shows nothing;
//   failed()  optional: runs when the request was sent and did not succeed;
//   explain(status, body)
//             optional: the lines that say what a failure status means and
//             what to do, shown beneath it; by default the server's reason;
//   current() optional: false once the answer no longer matters, because the
//             user has since changed what it was asked for; it is then
//             dropped unseen, whatever it was.
// A request that throws OperationCancelled ends with its word and
// " cancelled.".
// The endpoint is taken first: nothing is checked or sent without a usable
// one. Resolves to the serial of the success message (status.js), or null
// when the operation did not succeed.
export async function runOperation({
  word,
  screen,
  button,
  check,
  progress,
  request,
  succeeded,
  failed,
  explain = sayServerReason,
  current = () => true,
}) {
  const endpoint = usableEndpoint();
  if (!endpoint) return null;
  const refusal = check ? check() : "";
  if (refusal) {
    setCheckStatus(refusal.message ?? refusal, refusal.about ?? screen);
    return null;
  }
  setStatus(progress);
  // A disabled button loses the keyboard focus (in some engines at once, in
  // all once Cancel takes it and hides): it comes back when the run ends.
  const hadFocus = document.activeElement === button;
  button.disabled = true;
  try {
    const answer = await request(endpoint, setStatus);
    if (word === "Upload") noteAnswerStatus(endpoint, "upload", answer.status, answer.body);
    if (!current()) return null;
    if (answer.ok) {
      const text = await succeeded(answer.body);
      return text === null || !current() ? null : setStatus(text);
    }
    const meaning = explain(answer.status, answer.body);
    setStatus(word + " failed (" + answer.status + "): " + answer.body + (meaning ? "\n" + meaning : ""));
    failed?.();
  } catch (error) {
    noteRequestError(endpoint, error?.message);
    if (!current()) return null;
    setStatus(error instanceof OperationCancelled ? word + " cancelled." : word + " error: " + errorText(error));
    failed?.();
  } finally {
    button.disabled = false;
    const focused = document.activeElement;
    // A hidden element (Cancel, once the run is over) still holds the focus
    // until the engine gets round to dropping it.
    const focusLost = focused === null || focused === document.body || focused.getClientRects().length === 0;
    if (hadFocus && focusLost) {
      button.focus({ preventScroll: true });
    }
  }
  return null;
}
