import { describe, expect, it } from "vitest";
import type { RgbaImage } from "../src/printing/escpos";
import { markDots, qrImage, qrMatrix, quietZone } from "../src/printing/qr";
import { fitted, receiptGeometry, receiptJob, spread } from "../src/receipt";
import { sampleSale } from "../src/sale";

function solid(width: number, height: number, rgba: [number, number, number, number]): RgbaImage & { data: Uint8ClampedArray } {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < data.length; i += 4) data.set(rgba, i);
  return { width, height, data };
}

/** Finds every GS v 0 raster in a job: where it starts, its width in bytes and its height. */
function rasters(job: Uint8Array) {
  const found: { at: number; widthBytes: number; height: number }[] = [];
  for (let i = 0; i + 8 <= job.length; ) {
    if (job[i] === 0x1d && job[i + 1] === 0x76 && job[i + 2] === 0x30 && job[i + 3] === 0) {
      const widthBytes = job[i + 4] | (job[i + 5] << 8);
      const height = job[i + 6] | (job[i + 7] << 8);
      found.push({ at: i, widthBytes, height });
      i += 8 + widthBytes * height;
    } else i++;
  }
  return found;
}

/** The job with its raster data taken out, as text. */
function textOf(job: Uint8Array): string {
  let rest = [...job];
  for (const r of rasters(job).reverse()) rest.splice(r.at, 8 + r.widthBytes * r.height);
  return new TextDecoder().decode(Uint8Array.from(rest));
}

describe("sample receipt", () => {
  it.each([
    ["80mm", 28, 190, 336],
    ["A4", 28, 190, 336],
    ["58mm", 24, 150, 270],
  ] as const)("at %s: separators of %i, logo %i dots, QR %i dots square", (format, columns, logoDots, qrDots) => {
    const geometry = receiptGeometry(format);
    expect(geometry).toEqual({ columns, logoDots, qrDots });
    const logo = solid(logoDots, 40, [0, 0, 0, 255]);
    const qr = qrImage(qrMatrix(sampleSale.paymentCode), qrDots);
    const job = receiptJob(sampleSale, format, { logo, qr });

    const found = rasters(job);
    expect(found.map((r) => [r.widthBytes, r.height])).toEqual([
      [Math.ceil(logoDots / 8), 40],
      [Math.ceil(qrDots / 8), qrDots],
    ]);
    // The logo comes before everything else, the QR code after the totals.
    expect(found[0].at).toBe(0);
    const afterLogo = 8 + found[0].widthBytes * 40;
    expect([...job.slice(afterLogo, afterLogo + 8)]).toEqual([0x1b, 0x40, 0x1b, 0x4d, 0x01, 0x1b, 0x61, 0x01]);
    expect(found.reduce((n, r) => n + r.widthBytes * r.height, 0)).toBeGreaterThan(format === "58mm" ? 9000 : 14000);

    const text = textOf(job);
    const lines = text.split("\n");
    expect(lines.filter((l) => /^-+$/.test(l.replace(/[\x00-\x1f]./g, ""))).every((l) => l.endsWith("-".repeat(columns)))).toBe(true);
    expect(lines).toContain("-".repeat(columns));
    expect(text).toContain("Boutique Elegance");
    expect(text).toContain("Vendeur : Aicha Kone");
    expect(text).toContain("9 900 FCFA");
    expect(text.indexOf("TOTAL")).toBeLessThan(text.indexOf(sampleSale.shop.slogan.normalize("NFD").replace(/[\u0300-\u036f]/g, "")));
    // One line per product, as wide as the separators; free text wraps on the printer.
    const products = lines.filter((l) => /^\d+ x /.test(l));
    expect(products).toHaveLength(sampleSale.lines.length);
    for (const line of products) expect(line).toHaveLength(columns);
    expect(products[0]).toMatch(/^2 x Cafe moulu.* 5 000$/);
    for (const line of lines.filter((l) => l.includes("FCFA"))) {
      expect(line.replace(/[\x1b\x1d]../g, "").length).toBeLessThanOrEqual(columns);
    }
    expect([...job.slice(-4)]).toEqual([0x0a, 0x0a, 0x0a, 0x0a]);
  });

  it("has no paper cut, and no raster when there are no images", () => {
    const job = receiptJob(sampleSale, "80mm", {});
    expect(rasters(job)).toEqual([]);
    expect(job.some((b, i) => b === 0x1d && job[i + 1] === 0x56)).toBe(false);
    expect(job[0]).toBe(0x1b);
  });

  it("prints the QR code only for cash sales", () => {
    const qr = qrImage(qrMatrix("x"), 336);
    const job = receiptJob({ ...sampleSale, paymentMode: "card" }, "80mm", { qr });
    expect(rasters(job)).toEqual([]);
  });
});

describe("two columns", () => {
  it.each([
    ["Total", "100", 12, ["Total    100"]],
    ["Crème fraîche", "1 200 FCFA", 20, ["Crème fraîche", "          1 200 FCFA"]],
  ])("%s / %s in %i", (left, right, columns, expected) => {
    expect(spread(left, right, columns)).toEqual(expected);
  });
});

describe("a product line", () => {
  it.each([
    ["1 x The", "1 500", 20, "1 x The        1 500"],
    ["3 x Pain de mie complet", "2 700", 24, "3 x Pain de mie co 2 700"],
    ["12 x Riz parfume 25 kg", "1 234 567", 12, "12 1 234 567"],
  ])("%s / %s in %i", (left, right, columns, expected) => {
    expect(fitted(left, right, columns)).toBe(expected);
  });
});

describe("payment QR pixels", () => {
  const matrix = qrMatrix(sampleSale.paymentCode);
  const at = (image: RgbaImage, x: number, y: number) => Array.from(image.data).slice((y * image.width + x) * 4, (y * image.width + x) * 4 + 4);

  it("draws the modules at the asked size inside a white quiet zone", () => {
    const image = qrImage(matrix, 336);
    expect([image.width, image.height, image.data.length]).toEqual([336, 336, 336 * 336 * 4]);
    const module = 336 / (matrix.size + 2 * quietZone);
    expect(at(image, 0, 0)).toEqual([255, 255, 255, 255]);
    // The finder pattern's dark corner starts right after the quiet zone.
    const corner = Math.ceil(quietZone * module);
    expect(at(image, corner, corner)).toEqual([0, 0, 0, 255]);
    expect(at(image, corner - 1, corner - 1)).toEqual([255, 255, 255, 255]);
  });

  it("lays the mark over the centre on white", () => {
    const side = markDots(336);
    const mark = solid(side, side, [0, 0, 0, 0]);
    mark.data.set([0, 0, 0, 255], 0); // the mark's top-left dot is black, the rest transparent
    const image = qrImage(matrix, 336, mark);
    const left = Math.floor((336 - side) / 2);
    expect(at(image, left, left)).toEqual([0, 0, 0, 255]);
    expect(at(image, left + 1, left)).toEqual([255, 255, 255, 255]);
    expect(at(image, 168, 168)).toEqual([255, 255, 255, 255]);
  });
});
