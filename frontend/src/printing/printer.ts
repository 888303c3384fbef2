// Sending jobs: to the shell's print_document, to the browser's own devices outside the
// shell, or as HTML through the browser's print.

import { Texts, UserError } from "./errors";
import { testJob } from "./escpos";
import { Keys, printTargets, type ConnectionKind, type KeyValueStore, type PrinterRecord, type PrinterSettings } from "./settings";
import type { Invoke } from "./shell";
import { printBluetooth, printUsb, type WebBluetooth, type WebUsb } from "./web_devices";

/** What printing needs of the page's window; tests give fakes. */
export interface PrintEnv {
  /** The shell's call, or null outside the shell. */
  invoke(): Invoke | null;
  storage: KeyValueStore;
  prompt(message: string): string | null;
  /** The web view's print of the current page. */
  print(): void;
  /** A new window holding the given page (and printing it). */
  openHtml(html: string): void;
  log(...args: unknown[]): void;
  bluetooth?: WebBluetooth;
  usb?: WebUsb;
}

export interface PrinterInfo {
  name: string;
  address: string;
}

export type ReceiptKind = Exclude<ConnectionKind, "none">;

export function isReceiptPrinter(kind: ConnectionKind): kind is ReceiptKind {
  return kind !== "none";
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** Lets the user pick one of the shell's printers; stores and returns its address. */
export async function choosePrinter(env: PrintEnv, invoke: Invoke): Promise<string> {
  const answer = await invoke("list_printers", {});
  const printers: PrinterInfo[] = Array.isArray(answer)
    ? answer.map((p) => ({ name: text(p?.name), address: text(p?.address) }))
    : [];
  if (printers.length === 0) throw new UserError(Texts.noPrinterFound);
  const lines = printers.map((p, i) => `${i + 1}. ${p.name} (${p.address || "local"})`);
  const reply = env.prompt(`${Texts.choosePrompt}\n\n${lines.join("\n")}`);
  const choice = reply !== null && /^\s*\d+\s*$/.test(reply) ? Number.parseInt(reply, 10) : NaN;
  if (!(choice >= 1 && choice <= printers.length)) throw new UserError(Texts.invalidChoice);
  const chosen = printers[choice - 1];
  const address = chosen.address || chosen.name;
  env.storage.setItem(Keys.address, address);
  return address;
}

export interface JobRequest {
  kind: ConnectionKind;
  /** The printer's address; when left out, the stored address of the default printer. */
  address?: string;
  job: Uint8Array | null;
  /** The job's HTML form, for a new window when no browser print is given. */
  html: string;
  /** Prints the HTML form in place of a new window. */
  browserPrint?: () => void;
  /** A bluetooth or network printer without address may ask the user to choose one. */
  allowPrompt: boolean;
  /** On failure, print the HTML form instead of passing the failure on. */
  fallbackToHtml: boolean;
}

export type JobResult = "sent" | "html";

function printHtml(env: PrintEnv, request: JobRequest): void {
  if (request.browserPrint) request.browserPrint();
  else env.openHtml(request.html);
}

async function send(env: PrintEnv, request: JobRequest & { kind: ReceiptKind; job: Uint8Array }): Promise<void> {
  const invoke = env.invoke();
  if (!invoke) {
    switch (request.kind) {
      case "bluetooth":
        return printBluetooth(env.bluetooth, request.job);
      case "usb":
        return printUsb(env.usb, request.job);
      case "network":
        throw new UserError(Texts.networkOnWeb);
      default:
        throw new UserError(Texts.unknownKind);
    }
  }
  let address = request.address ?? env.storage.getItem(Keys.address) ?? "";
  if (address === "" && request.kind !== "usb") {
    if (!request.allowPrompt) throw new UserError(Texts.missingAddress);
    address = await choosePrinter(env, invoke);
  }
  await invoke("print_document", {
    connexionType: request.kind,
    printerAddress: address,
    payload: Array.from(request.job),
  });
}

/** One job to one printer. Resolves with how it went out, or rejects when it failed and no fallback was asked for. */
export async function printJob(env: PrintEnv, request: JobRequest): Promise<JobResult> {
  const { kind, job } = request;
  if (!isReceiptPrinter(kind) || !job || job.length === 0) {
    printHtml(env, request);
    return "html";
  }
  try {
    await send(env, { ...request, kind, job });
    return "sent";
  } catch (error) {
    env.log(Texts.fallbackLog, error);
    if (!request.fallbackToHtml) throw error;
    printHtml(env, request);
    return "html";
  }
}

/** The reason to show the user: the page's own texts only, never the shell's. */
export function userReason(error: unknown): string | undefined {
  return error instanceof UserError ? error.message : undefined;
}

export interface ReceiptRequest {
  settings: Pick<PrinterSettings, "printers" | "multiPrinter">;
  /** Builds the ESC/POS job; called once, and only when a receipt printer is among the targets. */
  buildJob(): Promise<Uint8Array>;
  /** Prints the HTML receipt (the current page) through the web view. */
  printHtml(): void | Promise<void>;
}

export interface ReceiptOutcome {
  report: string;
  sent: number;
  failed: PrinterRecord[];
  printedHtml: boolean;
}

/**
 * A sale's receipt to every print target at once. Failures of receipt printers are
 * counted, not replaced one by one; the HTML receipt stands in when a target prints
 * through the browser or when every receipt printer failed.
 */
export async function printReceipt(env: PrintEnv, request: ReceiptRequest): Promise<ReceiptOutcome> {
  const targets = printTargets(request.settings);
  const receiptPrinters = targets.filter((p) => isReceiptPrinter(p.printer_connection_type));
  const multi = request.settings.multiPrinter && targets.length > 1;

  let job: Uint8Array | null = null;
  if (receiptPrinters.length > 0) {
    try {
      job = await request.buildJob();
    } catch (error) {
      env.log(Texts.fallbackLog, error);
      await request.printHtml();
      return { report: "Impression envoyée", sent: 0, failed: [], printedHtml: true };
    }
  }

  const results = await Promise.allSettled(
    receiptPrinters.map((printer) =>
      printJob(env, {
        kind: printer.printer_connection_type,
        address: printer.selected_printer_address,
        job,
        html: "",
        // Never used: failures of receipt printers are passed back, and "none" is not among them.
        browserPrint: () => void request.printHtml(),
        allowPrompt: false,
        fallbackToHtml: false,
      }),
    ),
  );
  const failed: PrinterRecord[] = [];
  results.forEach((result, i) => {
    if (result.status === "rejected") {
      failed.push(receiptPrinters[i]);
      env.log(Texts.printerErrorLog, receiptPrinters[i].name, result.reason);
    }
  });
  const sent = receiptPrinters.length - failed.length;

  const printedHtml =
    targets.some((p) => p.printer_connection_type === "none") || (receiptPrinters.length > 0 && sent === 0);
  if (printedHtml) await request.printHtml();

  let report = "Impression envoyée";
  if (multi && failed.length > 0) {
    report = `Impression partielle (${sent}/${receiptPrinters.length}) — échec : ${failed.map((p) => p.name).join(", ")}`;
  } else if (multi && receiptPrinters.length > 0) {
    report = `Impression envoyée vers ${receiptPrinters.length} imprimante(s)`;
  }
  return { report, sent, failed, printedHtml };
}

export const testPageHtml = `<!DOCTYPE html>
<html lang="fr">
<head><meta charset="UTF-8" /><title>Test de connexion</title></head>
<body>
<h1>Test de connexion</h1>
<p>Quorvel</p>
</body>
</html>`;

/** A test print to one printer, as the settings form holds it. */
export async function testPrinter(env: PrintEnv, printer: PrinterRecord): Promise<{ ok: boolean; report: string }> {
  try {
    await printJob(env, {
      kind: printer.printer_connection_type,
      address: printer.selected_printer_address,
      job: testJob("Quorvel"),
      html: testPageHtml,
      allowPrompt: true,
      fallbackToHtml: false,
    });
    return { ok: true, report: `Test envoyé vers ${printer.name}` };
  } catch (error) {
    const reason = userReason(error);
    return { ok: false, report: `Échec du test (${printer.name})${reason ? ` — ${reason}` : ""}` };
  }
}

/** A test print to each print target in turn. */
export async function testTargets(
  env: PrintEnv,
  settings: Pick<PrinterSettings, "printers" | "multiPrinter">,
): Promise<string> {
  const targets = printTargets(settings);
  let ok = 0;
  for (const printer of targets) {
    if ((await testPrinter(env, printer)).ok) ok++;
  }
  return `${ok === targets.length ? "Tests envoyés" : "Tests partiels"} (${ok}/${targets.length})`;
}
