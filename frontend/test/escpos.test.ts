import { describe, expect, it } from "vitest";
import { EscPos, encodeText, isBlackDot, plainText, rasterCommand, testJob, type RgbaImage } from "../src/printing/escpos";

const bytesOf = (text: string) => [...new TextEncoder().encode(text)];

describe("test job", () => {
  it("is exactly the sequence receipt printers expect", () => {
    const expected = [
      0x1b, 0x40, // initialise
      0x1b, 0x61, 0x01, // centre
      0x1d, 0x21, 0x11, // double size
      0x0a, 0x0a, 0x0a,
      ...bytesOf("Quorvel"), 0x0a,
      0x1d, 0x21, 0x00, // normal size
      0x1b, 0x45, 0x01, // bold on
      ...new Array(32).fill(0x2d), 0x0a,
      ...bytesOf("Test impression"), 0x0a,
      0x1b, 0x45, 0x00, // bold off
      0x0a, 0x0a, 0x0a, 0x0a,
    ];
    expect([...testJob("Quorvel")]).toEqual(expected);
  });

  it("holds no raster image and no paper cut", () => {
    const job = [...testJob()];
    const has = (a: number, b: number) => job.some((x, i) => x === a && job[i + 1] === b);
    expect(has(0x1d, 0x76)).toBe(false); // GS v
    expect(has(0x1d, 0x56)).toBe(false); // GS V
  });
});

describe("text", () => {
  it.each([
    ["Café crème", "Cafe creme"],
    ["Ça coûte où ? À Noël", "Ca coute ou ? A Noel"],
    ["Aïcha Koné", "Aicha Kone"],
    ["e\u0301", "e"], // already decomposed
    ["ñ ü ÿ Å", "n u y A"],
  ])("%s loses its accents", (text, plain) => {
    expect(plainText(text)).toBe(plain);
    expect([...encodeText(text)]).toEqual(bytesOf(plain));
  });

  it.each([
    ["œuf", [0xc5, 0x93, 0x75, 0x66]], // œ is a letter of its own, not an accented o
    ["10 €", [0x31, 0x30, 0x20, 0xe2, 0x82, 0xac]],
    ["ß", [0xc3, 0x9f]],
  ])("%s keeps what is not an accent, as UTF-8", (text, bytes) => {
    expect([...encodeText(text)]).toEqual(bytes);
  });

  it("only strips the combining marks U+0300 to U+036F", () => {
    // U+20D7 (combining right arrow above) lies outside that block and stays.
    expect(plainText("a\u20d7")).toBe("a\u20d7");
    expect(plainText("a\u036f")).toBe("a");
  });
});

function image(width: number, height: number, pixel: (x: number, y: number) => [number, number, number, number]): RgbaImage {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) data.set(pixel(x, y), (y * width + x) * 4);
  return { width, height, data };
}

const black: [number, number, number, number] = [0, 0, 0, 255];
const white: [number, number, number, number] = [255, 255, 255, 255];

describe("raster image", () => {
  it("has the GS v 0 header with the width in bytes and the height, low byte first", () => {
    const raster = rasterCommand(image(300, 258, () => white));
    expect([...raster.slice(0, 8)]).toEqual([0x1d, 0x76, 0x30, 0x00, 38, 0, 2, 1]);
    expect(raster.length).toBe(8 + 38 * 258);
  });

  it("puts the first dot of each byte in its top bit and pads rows to whole bytes", () => {
    // Row 0: dots 0, 7 and 9 black; row 1: only dot 8.
    const dots = new Set(["0,0", "7,0", "9,0", "8,1"]);
    const raster = rasterCommand(image(10, 2, (x, y) => (dots.has(`${x},${y}`) ? black : white)));
    expect([...raster.slice(0, 8)]).toEqual([0x1d, 0x76, 0x30, 0x00, 2, 0, 2, 0]);
    expect([...raster.slice(8)]).toEqual([0b1000_0001, 0b0100_0000, 0b0000_0000, 0b1000_0000]);
  });

  it.each([
    ["opaque black", [0, 0, 0, 255], true],
    ["alpha 129", [0, 0, 0, 129], true],
    ["alpha 128", [0, 0, 0, 128], false],
    ["transparent", [0, 0, 0, 0], false],
    ["grey 127", [127, 127, 127, 255], true],
    ["grey 128", [128, 128, 128, 255], false],
    ["green 178 (luminance 127.3)", [0, 178, 0, 255], true],
    ["green 179 (luminance 128.0)", [0, 179, 0, 255], false],
    ["full red (luminance 54)", [255, 0, 0, 255], true],
    ["full blue (luminance 18)", [0, 0, 255, 255], true],
    ["yellow (luminance 237)", [255, 255, 0, 255], false],
  ] as const)("%s: black %s", (_, [r, g, b, a], expected) => {
    expect(isBlackDot(r, g, b, a)).toBe(expected);
    const raster = rasterCommand(image(1, 1, () => [r, g, b, a]));
    expect(raster[8]).toBe(expected ? 0x80 : 0);
  });
});

describe("builder", () => {
  it("writes the command set", () => {
    const bytes = new EscPos().smallFont().align(2).align(0).bold(true).doubleSize(false).line("é").bytes();
    expect([...bytes]).toEqual([0x1b, 0x4d, 0x01, 0x1b, 0x61, 0x02, 0x1b, 0x61, 0x00, 0x1b, 0x45, 0x01, 0x1d, 0x21, 0x00, 0x65, 0x0a]);
  });
});
