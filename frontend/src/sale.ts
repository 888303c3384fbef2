// The built-in sample cash sale that the invoice page shows and prints.

import shopLogoUrl from "./assets/ShopLogo.png";

export interface SaleLine {
  name: string;
  quantity: number;
  /** Unit price in francs CFA. */
  unitPrice: number;
}

export interface Sale {
  shop: { name: string; logo?: string; address: string; phone: string; slogan: string };
  number: string;
  /** Local date and time as shown, "JJ/MM/AAAA HH:MM". */
  date: string;
  paymentMode: "cash" | "mobile_money" | "card";
  seller: string;
  client: string;
  lines: SaleLine[];
  discount: number;
  received: number;
  /** What the payment QR code carries. */
  paymentCode: string;
}

export const sampleSale: Sale = {
  shop: {
    name: "Boutique Élégance",
    logo: shopLogoUrl,
    address: "Cocody, Abidjan",
    phone: "07 00 00 00 00",
    slogan: "Merci et à très bientôt !",
  },
  number: "FAC-2026-000142",
  date: "16/12/2026 10:42",
  paymentMode: "cash",
  seller: "Aïcha Koné",
  client: "Client comptoir",
  lines: [
    { name: "Café moulu 250 g", quantity: 2, unitPrice: 2500 },
    { name: "Thé vert menthe", quantity: 1, unitPrice: 1500 },
    { name: "Pain de mie complet", quantity: 3, unitPrice: 900 },
    { name: "Crème fraîche 20 cl", quantity: 1, unitPrice: 1200 },
  ],
  discount: 500,
  received: 10000,
  paymentCode: "QUORVEL-PAY;FAC-2026-000142;9900;XOF",
};

export const paymentModeLabels: Record<Sale["paymentMode"], string> = {
  cash: "Espèces",
  mobile_money: "Mobile money",
  card: "Carte bancaire",
};

export function lineTotal(line: SaleLine): number {
  return line.quantity * line.unitPrice;
}

export function totals(sale: Sale): { subtotal: number; total: number; change: number } {
  const subtotal = sale.lines.reduce((sum, line) => sum + lineTotal(line), 0);
  const total = subtotal - sale.discount;
  return { subtotal, total, change: Math.max(sale.received - total, 0) };
}

/** A whole amount grouped by three with plain spaces (receipt printers know no others). */
export function amount(value: number): string {
  const digits = String(Math.round(Math.abs(value)));
  return `${value < 0 ? "-" : ""}${digits.replace(/\B(?=(\d{3})+(?!\d))/g, " ")}`;
}

/** An amount in francs CFA. */
export function money(value: number): string {
  return `${amount(value)} FCFA`;
}
