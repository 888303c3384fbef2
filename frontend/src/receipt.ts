// A sale's receipt as an ESC/POS job. Pure: the images arrive as decoded pixels.

import { Align, EscPos, plainText, type RgbaImage } from "./printing/escpos";
import type { PrinterFormat } from "./printing/settings";
import { amount, lineTotal, money, paymentModeLabels, totals, type Sale } from "./sale";

export interface ReceiptGeometry {
  /** Characters per separator line, and per text line in the small font. */
  columns: number;
  logoDots: number;
  qrDots: number;
}

export function receiptGeometry(format: PrinterFormat): ReceiptGeometry {
  return format === "58mm" ? { columns: 24, logoDots: 150, qrDots: 270 } : { columns: 28, logoDots: 190, qrDots: 336 };
}

/** Left and right texts on one line of the given width; a long left text keeps its own line. */
export function spread(left: string, right: string, columns: number): string[] {
  const gap = columns - left.length - right.length;
  if (gap >= 1) return [left + " ".repeat(gap) + right];
  return [left, " ".repeat(Math.max(columns - right.length, 0)) + right];
}

/** One line: the left text cut short where it would leave no room for the right one. */
export function fitted(left: string, right: string, columns: number): string {
  const room = Math.max(columns - right.length - 1, 0);
  const cut = left.length > room ? left.slice(0, room) : left;
  return cut + " ".repeat(columns - cut.length - right.length) + right;
}

export interface ReceiptImages {
  logo?: RgbaImage;
  qr?: RgbaImage;
}

export const creditLine = "Propulsé par Quorvel";

export function receiptJob(sale: Sale, format: PrinterFormat, images: ReceiptImages): Uint8Array {
  const { columns } = receiptGeometry(format);
  const separator = "-".repeat(columns);
  const sum = totals(sale);
  const out = new EscPos();

  if (images.logo) out.image(images.logo);
  out.initialise().smallFont().align(Align.Centre);
  out.bold(true).line(sale.shop.name).bold(false);
  out.line(`Facture ${sale.number}`);
  out.line(`${sale.shop.address} - ${sale.shop.phone}`);
  out.line(separator);

  out.align(Align.Left);
  out.line(`Date : ${sale.date}`);
  out.line(`Paiement : ${paymentModeLabels[sale.paymentMode]}`);
  out.line(`Vendeur : ${sale.seller}`);
  out.line(`Client : ${sale.client}`);
  out.line(separator);
  for (const item of sale.lines) {
    out.line(fitted(plainText(`${item.quantity} x ${item.name}`), amount(lineTotal(item)), columns));
  }
  out.line(separator);

  for (const row of spread("Sous-total", money(sum.subtotal), columns)) out.line(row);
  if (sale.discount > 0) for (const row of spread("Remise", money(-sale.discount), columns)) out.line(row);
  out.bold(true);
  for (const row of spread("TOTAL", money(sum.total), columns)) out.line(row);
  out.bold(false);
  if (sale.paymentMode === "cash") {
    for (const row of spread("Reçu", money(sale.received), columns)) out.line(row);
    for (const row of spread("Rendu", money(sum.change), columns)) out.line(row);
  }
  out.line(separator);

  out.align(Align.Centre);
  if (sale.paymentMode === "cash" && images.qr) out.image(images.qr).feed();
  out.line(sale.shop.slogan);
  out.line(creditLine);
  return out.feed(4).bytes();
}
