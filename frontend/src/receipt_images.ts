// The receipt's images, decoded for the printer's width.

import qrMarkUrl from "./assets/QuorvelBlack.png";
import { decodeImage } from "./printing/images";
import { markDots, qrImage, qrMatrix } from "./printing/qr";
import type { PrinterFormat } from "./printing/settings";
import { receiptGeometry, type ReceiptImages } from "./receipt";
import type { Sale } from "./sale";

export { qrMarkUrl };

export async function receiptImages(sale: Sale, format: PrinterFormat): Promise<ReceiptImages> {
  const geometry = receiptGeometry(format);
  // A logo that does not load leaves the receipt without one; the rest still prints.
  const logo = sale.shop.logo ? await decodeImage(sale.shop.logo, geometry.logoDots).catch(() => undefined) : undefined;
  if (sale.paymentMode !== "cash") return { logo };
  const side = markDots(geometry.qrDots);
  const mark = await decodeImage(qrMarkUrl, side, side).catch(() => undefined);
  return { logo, qr: qrImage(qrMatrix(sale.paymentCode), geometry.qrDots, mark) };
}
