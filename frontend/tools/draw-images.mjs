// Draws the two black images of the pages, black on transparent: the mark that sits in the
// centre of the payment QR codes (a "Q" ring with its tail over the word QUORVEL in block
// letters) and the sample shop's logo (its initials in a ring). Black, because a receipt
// printer prints only dark dots. Run by hand (npm run draw-images) when they change; the
// output is committed as source images.
import { deflateSync } from "node:zlib";
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const size = 256;

// 5 × 7 block letters, one string per row.
const glyphs = {
  Q: ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
  U: ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
  O: ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
  R: ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
  V: ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
  E: ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
  L: ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
  B: ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
};

function canvas() {
  const alpha = new Uint8Array(size * size);
  const set = (x, y) => {
    if (x >= 0 && y >= 0 && x < size && y < size) alpha[y * size + x] = 255;
  };
  return { alpha, set };
}

function ring(set, cx, cy, outer, inner) {
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const d = Math.hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (d <= outer && d >= inner) set(x, y);
    }
  }
}

/** Block letters with one cell between them, centred on x, top at y. */
function word(set, text, cell, top) {
  const width = (text.length * 6 - 1) * cell;
  const left = Math.floor((size - width) / 2);
  [...text].forEach((letter, i) => {
    glyphs[letter].forEach((row, gy) => {
      [...row].forEach((bit, gx) => {
        if (bit !== "1") return;
        for (let dy = 0; dy < cell; dy++) {
          for (let dx = 0; dx < cell; dx++) set(left + (i * 6 + gx) * cell + dx, top + gy * cell + dy);
        }
      });
    });
  });
}

function drawQrMark() {
  const { alpha, set } = canvas();
  ring(set, 128, 100, 78, 50);
  // The tail: a thick stroke from inside the ring down to the right.
  const x0 = 150, y0 = 120, x1 = 200, y1 = 176, half = 13;
  const len = Math.hypot(x1 - x0, y1 - y0);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const t = ((x - x0) * (x1 - x0) + (y - y0) * (y1 - y0)) / (len * len);
      if (t < 0 || t > 1) continue;
      const px = x0 + t * (x1 - x0), py = y0 + t * (y1 - y0);
      if (Math.hypot(x - px, y - py) <= half) set(x, y);
    }
  }
  word(set, "QUORVEL", 6, 200);
  return alpha;
}

function drawShopLogo() {
  const { alpha, set } = canvas();
  ring(set, 128, 128, 124, 104);
  word(set, "BE", 12, 128 - (7 * 12) / 2);
  return alpha;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "latin1");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
function png(alpha) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const raw = Buffer.alloc(size * (1 + size * 4));
  for (let y = 0; y < size; y++) {
    const row = y * (1 + size * 4);
    for (let x = 0; x < size; x++) raw[row + 1 + x * 4 + 3] = alpha[y * size + x];
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const write = (name, alpha) => writeFileSync(fileURLToPath(new URL(`../src/assets/${name}`, import.meta.url)), png(alpha));
write("QuorvelBlack.png", drawQrMark());
write("ShopLogo.png", drawShopLogo());
