// The payment QR code as pixels: the module matrix from the qrcode package, drawn
// without a canvas, with room in the middle for a mark.

import QRCode from "qrcode";
import type { RgbaImage } from "./escpos";

export interface QrMatrix {
  size: number;
  /** size × size, row by row; non-zero is a dark module. */
  modules: ArrayLike<number | boolean>;
}

/** High error correction, so that a mark over the centre leaves the code readable. */
export function qrMatrix(text: string): QrMatrix {
  const { modules } = QRCode.create(text, { errorCorrectionLevel: "H" });
  return { size: modules.size, modules: modules.data };
}

/** Quiet zone around the code, in modules. */
export const quietZone = 2;

/** The code drawn on white at dots × dots, with the mark (if any) centred on a white square. */
export function qrImage(matrix: QrMatrix, dots: number, mark?: RgbaImage): RgbaImage {
  const data = new Uint8ClampedArray(dots * dots * 4).fill(255);
  const span = matrix.size + 2 * quietZone;
  for (let y = 0; y < dots; y++) {
    const my = Math.floor((y * span) / dots) - quietZone;
    for (let x = 0; x < dots; x++) {
      const mx = Math.floor((x * span) / dots) - quietZone;
      if (mx < 0 || my < 0 || mx >= matrix.size || my >= matrix.size) continue;
      if (matrix.modules[my * matrix.size + mx]) {
        const p = (y * dots + x) * 4;
        data[p] = data[p + 1] = data[p + 2] = 0;
      }
    }
  }
  if (mark) {
    const left = Math.floor((dots - mark.width) / 2);
    const top = Math.floor((dots - mark.height) / 2);
    const pad = Math.round(dots / 60);
    for (let y = top - pad; y < top + mark.height + pad; y++) {
      for (let x = left - pad; x < left + mark.width + pad; x++) {
        if (x < 0 || y < 0 || x >= dots || y >= dots) continue;
        const p = (y * dots + x) * 4;
        const mx = x - left, my = y - top;
        const inside = mx >= 0 && my >= 0 && mx < mark.width && my < mark.height;
        const q = (my * mark.width + mx) * 4;
        // Composite the mark over white.
        const a = inside ? mark.data[q + 3] / 255 : 0;
        for (let c = 0; c < 3; c++) data[p + c] = Math.round(255 * (1 - a) + (inside ? mark.data[q + c] : 255) * a);
        data[p + 3] = 255;
      }
    }
  }
  return { width: dots, height: dots, data };
}

/** The centre mark's side for a code of the given side: small enough for level H. */
export function markDots(dots: number): number {
  return Math.round(dots * 0.22);
}
