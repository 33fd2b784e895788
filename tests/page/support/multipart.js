"use strict";
// A small multipart/form-data reader for recorded request bodies. It keeps
// every part's bytes exactly, so tests can compare them to the byte.

const CRLF = Buffer.from("\r\n");

function boundaryOf(contentType) {
  const match = /^multipart\/form-data;\s*boundary=("?)([^";]+)\1\s*$/i.exec(contentType || "");
  if (!match) {
    throw new Error(`not a multipart/form-data content type: ${contentType}`);
  }
  return match[2];
}

function parseDisposition(value) {
  const result = {};
  const match = /^form-data((?:;\s*[a-z]+="[^"]*")*)$/i.exec(value);
  if (!match) {
    throw new Error(`unexpected Content-Disposition: ${value}`);
  }
  const paramPattern = /;\s*([a-z]+)="([^"]*)"/gi;
  let param;
  while ((param = paramPattern.exec(match[1])) !== null) {
    result[param[1].toLowerCase()] = param[2];
  }
  return result;
}

function parsePart(raw) {
  const headerEnd = raw.indexOf("\r\n\r\n");
  if (headerEnd < 0) {
    throw new Error("part without a header block");
  }
  const headers = {};
  for (const line of raw.subarray(0, headerEnd).toString("utf8").split("\r\n")) {
    const colon = line.indexOf(":");
    headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  const disposition = parseDisposition(headers["content-disposition"] || "");
  return {
    name: disposition.name,
    filename: disposition.filename,
    contentType: headers["content-type"],
    headers,
    data: raw.subarray(headerEnd + 4),
  };
}

// Returns the parts in body order: { name, filename, contentType, headers, data }.
function parseMultipart(body, contentType) {
  const delimiter = Buffer.from(`--${boundaryOf(contentType)}`);
  const parts = [];
  let position = body.indexOf(delimiter);
  if (position !== 0) {
    throw new Error("body does not start with the boundary");
  }
  for (;;) {
    position += delimiter.length;
    if (body.subarray(position, position + 2).toString() === "--") {
      const rest = body.subarray(position + 2);
      if (rest.length !== 0 && !rest.equals(CRLF)) {
        throw new Error("bytes after the closing boundary");
      }
      return parts;
    }
    if (!body.subarray(position, position + 2).equals(CRLF)) {
      throw new Error("boundary not followed by CRLF");
    }
    const start = position + 2;
    const next = body.indexOf(Buffer.concat([CRLF, delimiter]), start);
    if (next < 0) {
      throw new Error("part without a closing boundary");
    }
    parts.push(parsePart(body.subarray(start, next)));
    position = next + CRLF.length;
  }
}

module.exports = { parseMultipart };
