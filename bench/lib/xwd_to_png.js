// Turns an xwd screen dump (24/32-bit TrueColor, as Xvfb writes it) into a
// PNG, optionally cropped to X Y W H, so a run can keep what the window showed.
"use strict";
const fs = require("fs");
const zlib = require("zlib");

const [input, output, ...crop] = process.argv.slice(2);
if (!input || !output) {
  console.error("usage: xwd_to_png.js IN.xwd OUT.png [X Y W H]");
  process.exit(2);
}
const data = fs.readFileSync(input);
const be = data.readUInt32BE(28) === 1; // byte_order: 1 = MSBFirst
const u32 = (i) => data.readUInt32BE(i * 4);
const headerSize = u32(0),
  width = u32(4),
  height = u32(5);
const bitsPerPixel = u32(11),
  bytesPerLine = u32(12),
  colormapEntries = u32(19);
const redMask = u32(14),
  greenMask = u32(15),
  blueMask = u32(16);
if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`unsupported depth ${bitsPerPixel}`);
const pixels = headerSize + colormapEntries * 12;
const [x0, y0, w, h] = crop.length === 4 ? crop.map(Number) : [0, 0, width, height];
const shift = (mask) => {
  let s = 0;
  while (mask && !((mask >>> s) & 1)) s++;
  return s;
};
const [rs, gs, bs] = [shift(redMask), shift(greenMask), shift(blueMask)];

const raw = Buffer.alloc((w * 3 + 1) * h);
for (let y = 0; y < h; y++) {
  raw[y * (w * 3 + 1)] = 0;
  for (let x = 0; x < w; x++) {
    const at = pixels + (y + y0) * bytesPerLine + (x + x0) * (bitsPerPixel / 8);
    const p =
      bitsPerPixel === 32
        ? be
          ? data.readUInt32BE(at)
          : data.readUInt32LE(at)
        : data[at] | (data[at + 1] << 8) | (data[at + 2] << 16);
    const o = y * (w * 3 + 1) + 1 + x * 3;
    raw[o] = (p & redMask) >>> rs;
    raw[o + 1] = (p & greenMask) >>> gs;
    raw[o + 2] = (p & blueMask) >>> bs;
  }
}
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, body) => {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(body.length);
  const tb = Buffer.concat([Buffer.from(type), body]);
  const c = Buffer.alloc(4);
  c.writeUInt32BE(crc(tb));
  return Buffer.concat([len, tb, c]);
};
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(w, 0);
ihdr.writeUInt32BE(h, 4);
ihdr[8] = 8;
ihdr[9] = 2;
fs.writeFileSync(
  output,
  Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", zlib.deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]),
);
