// ESC/POS job builder. Pure: images come in as RGBA pixel arrays, so that decoding
// (canvas, in images.ts) stays out of the byte encoding.

export interface RgbaImage {
  width: number;
  height: number;
  /** width × height × 4 bytes, row by row: R, G, B, A. */
  data: ArrayLike<number>;
}

export const Align = { Left: 0, Centre: 1, Right: 2 } as const;
export type Align = (typeof Align)[keyof typeof Align];

const ESC = 0x1b;
const GS = 0x1d;
const LF = 0x0a;

const encoder = new TextEncoder();

/** Accented letters become plain ones; other characters outside ASCII are kept. */
export function plainText(text: string): string {
  return text.normalize("NFD").replace(/[\u0300-\u036f]/g, "");
}

export function encodeText(text: string): Uint8Array {
  return encoder.encode(plainText(text));
}

/** A dot prints black when it is opaque enough and dark enough. */
export function isBlackDot(r: number, g: number, b: number, a: number): boolean {
  return a > 128 && 0.2126 * r + 0.7152 * g + 0.0722 * b < 128;
}

/** GS v 0, normal density: the header, then one bit per dot, the first dot of a byte in its top bit. */
export function rasterCommand(image: RgbaImage): Uint8Array {
  const widthBytes = Math.ceil(image.width / 8);
  const out = new Uint8Array(8 + widthBytes * image.height);
  out.set([GS, 0x76, 0x30, 0x00, widthBytes & 0xff, widthBytes >> 8, image.height & 0xff, image.height >> 8]);
  const { data, width } = image;
  for (let y = 0; y < image.height; y++) {
    for (let x = 0; x < width; x++) {
      const p = (y * width + x) * 4;
      if (isBlackDot(data[p], data[p + 1], data[p + 2], data[p + 3])) {
        out[8 + y * widthBytes + (x >> 3)] |= 0x80 >> (x & 7);
      }
    }
  }
  return out;
}

export class EscPos {
  private readonly parts: Uint8Array[] = [];

  private raw(...bytes: number[]): this {
    this.parts.push(Uint8Array.from(bytes));
    return this;
  }

  initialise(): this {
    return this.raw(ESC, 0x40);
  }
  align(align: Align): this {
    return this.raw(ESC, 0x61, align);
  }
  bold(on: boolean): this {
    return this.raw(ESC, 0x45, on ? 1 : 0);
  }
  doubleSize(on: boolean): this {
    return this.raw(GS, 0x21, on ? 0x11 : 0x00);
  }
  smallFont(): this {
    return this.raw(ESC, 0x4d, 1);
  }
  feed(lines = 1): this {
    return this.raw(...new Array<number>(lines).fill(LF));
  }
  text(text: string): this {
    this.parts.push(encodeText(text));
    return this;
  }
  line(text = ""): this {
    return this.text(text).feed();
  }
  image(image: RgbaImage): this {
    this.parts.push(rasterCommand(image));
    return this;
  }

  bytes(): Uint8Array {
    const out = new Uint8Array(this.parts.reduce((n, part) => n + part.length, 0));
    let at = 0;
    for (const part of this.parts) {
      out.set(part, at);
      at += part.length;
    }
    return out;
  }
}

/** The job of a test print: the product name in large letters and a short line. */
export function testJob(productName = "Quorvel"): Uint8Array {
  return new EscPos()
    .initialise()
    .align(Align.Centre)
    .doubleSize(true)
    .feed(3)
    .line(productName)
    .doubleSize(false)
    .bold(true)
    .line("-".repeat(32))
    .line("Test impression")
    .bold(false)
    .feed(4)
    .bytes();
}
