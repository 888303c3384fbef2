// Printer settings as the page's local storage keeps them.

export type ConnectionKind = "none" | "usb" | "bluetooth" | "network";
export type PrinterFormat = "A4" | "80mm" | "58mm";

export interface PrinterRecord {
  id: string;
  name: string;
  printer_connection_type: ConnectionKind;
  selected_printer_address: string;
  enabled: boolean;
  isDefault: boolean;
}

export interface PrinterSettings {
  /** The default record first; exactly one record is the default. */
  printers: PrinterRecord[];
  multiPrinter: boolean;
  format: PrinterFormat;
  copies: number;
}

/** What the settings need of window.localStorage. */
export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export const Keys = {
  printers: "printers",
  multiPrinter: "multi_printer_enabled",
  format: "printer_format",
  copies: "invoiceCopyCount",
  connectionType: "printer_connection_type",
  address: "selected_printer_address",
} as const;

export const connectionKinds: readonly ConnectionKind[] = ["none", "usb", "bluetooth", "network"];
export const formats: readonly PrinterFormat[] = ["A4", "80mm", "58mm"];
export const maxCopies = 5;

export const kindLabels: Record<ConnectionKind, { label: string; hint: string }> = {
  none: { label: "Par défaut (navigateur)", hint: "Utilise la boîte de dialogue navigateur" },
  usb: { label: "USB", hint: "Ex: 04B8:0202:01 (VID:PID:ENDPOINT)" },
  bluetooth: { label: "Bluetooth", hint: "Ex: COM3" },
  network: { label: "Réseau", hint: "Ex: 192.168.1.100:9100" },
};

export const defaultPrinterId = "default-printer";
export const defaultPrinterName = "Imprimante par défaut";

/** A kind this page does not know counts as printing through the browser. */
export function connectionKind(value: unknown): ConnectionKind {
  return connectionKinds.includes(value as ConnectionKind) ? (value as ConnectionKind) : "none";
}

function nonEmptyText(value: unknown): string | undefined {
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  return trimmed === "" ? undefined : trimmed;
}

/** One stored record as the pages use it; `position` counts from 1. */
export function normalisePrinter(stored: Record<string, unknown>, position: number): PrinterRecord {
  return {
    id: nonEmptyText(stored.id) ?? `printer-${position}`,
    name: nonEmptyText(stored.name) ?? `Imprimante ${position}`,
    printer_connection_type: connectionKind(stored.printer_connection_type),
    selected_printer_address: nonEmptyText(stored.selected_printer_address) ?? "",
    enabled: stored.enabled !== false,
    isDefault: stored.isDefault === true,
  };
}

function storedPrinters(store: KeyValueStore): unknown[] {
  try {
    const parsed: unknown = JSON.parse(store.getItem(Keys.printers) ?? "[]");
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * The printers with exactly one default record, and that one enabled: the record `chosen`
 * names when there is one, else the first marked default, else the first. The order is kept.
 */
export function withOneDefault(printers: readonly PrinterRecord[], chosen?: string): PrinterRecord[] {
  let main = chosen === undefined ? -1 : printers.findIndex((p) => p.id === chosen);
  if (main < 0) main = printers.findIndex((p) => p.isDefault);
  if (main < 0) main = 0;
  return printers.map((p, i) =>
    i === main ? { ...p, enabled: true, isDefault: true } : p.isDefault ? { ...p, isDefault: false } : p,
  );
}

export function readPrinters(store: KeyValueStore): PrinterRecord[] {
  const records = storedPrinters(store).flatMap((stored, i) =>
    isObject(stored) ? [normalisePrinter(stored, i + 1)] : [],
  );
  // With no record marked, the default is the printer of the single-printer keys, which
  // the settings kept before they held a list.
  const marked = records.some((record) => record.isDefault)
    ? records
    : [
        {
          id: defaultPrinterId,
          name: defaultPrinterName,
          printer_connection_type: connectionKind(store.getItem(Keys.connectionType)),
          selected_printer_address: (store.getItem(Keys.address) ?? "").trim(),
          enabled: true,
          isDefault: true,
        },
        ...records,
      ];
  const printers = withOneDefault(marked);
  return [...printers.filter((p) => p.isDefault), ...printers.filter((p) => !p.isDefault)];
}

export function copyCount(value: string | null): number {
  const n = Number.parseInt(value ?? "", 10);
  return Number.isFinite(n) ? Math.min(Math.max(n, 1), maxCopies) : 1;
}

export function readSettings(store: KeyValueStore): PrinterSettings {
  const format = store.getItem(Keys.format);
  return {
    printers: readPrinters(store),
    multiPrinter: store.getItem(Keys.multiPrinter) === "true",
    format: formats.includes(format as PrinterFormat) ? (format as PrinterFormat) : "80mm",
    copies: copyCount(store.getItem(Keys.copies)),
  };
}

export function defaultPrinter(printers: readonly PrinterRecord[]): PrinterRecord {
  return withOneDefault(printers).find((p) => p.isDefault)!;
}

/** Writes all six keys; the two single-printer keys follow the default record. */
export function saveSettings(store: KeyValueStore, settings: PrinterSettings): void {
  const printers = withOneDefault(
    settings.printers.map((p) => ({
      ...p,
      name: p.name.trim(),
      selected_printer_address: p.selected_printer_address.trim(),
    })),
  );
  const main = defaultPrinter(printers);
  store.setItem(Keys.printers, JSON.stringify(printers));
  store.setItem(Keys.multiPrinter, settings.multiPrinter ? "true" : "false");
  store.setItem(Keys.format, settings.format);
  store.setItem(Keys.copies, String(settings.copies));
  store.setItem(Keys.connectionType, main?.printer_connection_type ?? "none");
  store.setItem(Keys.address, main?.selected_printer_address ?? "");
}

/** The printers a receipt goes to: every enabled one in multi-printer mode, else the default. */
export function printTargets(settings: Pick<PrinterSettings, "printers" | "multiPrinter">): PrinterRecord[] {
  const main = defaultPrinter(settings.printers);
  if (!settings.multiPrinter) return [main];
  const enabled = settings.printers.filter((p) => p.enabled);
  return enabled.length > 0 ? enabled : [main];
}

export function newPrinter(position: number, now: number = Date.now()): PrinterRecord {
  const id =
    typeof crypto !== "undefined" && typeof crypto.randomUUID === "function" ? crypto.randomUUID() : `printer-${now}`;
  return {
    id,
    name: `Imprimante ${position}`,
    printer_connection_type: "none",
    selected_printer_address: "",
    enabled: true,
    isDefault: false,
  };
}
