// What the server takes as a stored file's name, and the checksum file's
// suffix: shared by the single upload, the queue and the page's own path.

export const CHECKSUM_SUFFIX = ".checksum";

// The longest name the server stores, in bytes of UTF-8.
const MAX_NAME_BYTES = 255;

// Why the server would refuse to store a file under this name (and so its
// checksum file), or "" when it would not: said before anything is read or
// sent, since the server can only say so after the whole upload.
export function fileNameRefusal(name) {
  const checksumBytes = new TextEncoder().encode(name + CHECKSUM_SUFFIX).length;
  if (checksumBytes > MAX_NAME_BYTES) {
    const allowed = MAX_NAME_BYTES - CHECKSUM_SUFFIX.length;
    return (
      "File name too long: its checksum file name would be " +
      checksumBytes +
      " bytes, and the server takes at most " +
      MAX_NAME_BYTES +
      ". Shorten the name to " +
      allowed +
      " bytes or fewer."
    );
  }
  if (/[\u0000-\u001f\u007f-\u009f]/.test(name)) {
    return "File name contains a control character, which the server refuses. Rename the file.";
  }
  if (name !== name.trim()) {
    return "File name begins or ends with a blank, which the server refuses. Rename the file.";
  }
  return "";
}
