// The pages' window inside the shell, for tests that draw the pages in a DOM: the shell's
// call object, the printer settings in local storage, print, the prompt and new windows.
import { cleanup } from "@testing-library/preact";
import { afterEach, vi } from "vitest";
import type { PrinterRecord } from "../src/printing/settings";
import { FakeShell } from "./fake_env";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** A window that window.open gave the page; the test says when its print dialog has printed. */
export class FakePopup extends EventTarget {
  html = "";
  prints = 0;
  closed = false;
  readonly document = {
    open: () => void (this.html = ""),
    write: (html: string) => void (this.html += html),
    close: () => undefined,
  };
  focus() {}
  print() {
    this.prints++;
  }
  close() {
    this.closed = true;
  }
  /** The user printed from the print dialog, which has closed. */
  printed() {
    this.dispatchEvent(new Event("afterprint"));
  }
}

export function printer(
  id: string,
  kind: PrinterRecord["printer_connection_type"],
  address = "",
  extra: Partial<PrinterRecord> = {},
): PrinterRecord {
  return {
    id,
    name: id,
    printer_connection_type: kind,
    selected_printer_address: address,
    enabled: true,
    isDefault: false,
    ...extra,
  };
}

/**
 * Stores the settings as a shop's earlier visit left them and puts the shell into the window.
 * The shell answers nothing until the test says how (`shell.answer`, or call by call).
 */
export function shellWindow(settings: { printers?: PrinterRecord[]; multiPrinter?: boolean; replies?: (string | null)[] } = {}) {
  localStorage.clear();
  if (settings.printers) localStorage.setItem("printers", JSON.stringify(settings.printers));
  localStorage.setItem("multi_printer_enabled", settings.multiPrinter ? "true" : "false");
  delete document.body.dataset.printState;
  // What the pages write to the console for a failed job; the unit tests read it.
  vi.spyOn(console, "error").mockImplementation(() => undefined);

  const shell = new FakeShell();
  window.__SHELL_IPC__ = { invoke: shell.invoke };
  const replies = [...(settings.replies ?? [])];
  const seen = { prints: 0, prompts: [] as string[], popups: [] as FakePopup[] };
  window.print = () => void seen.prints++;
  window.prompt = (message?: string) => {
    seen.prompts.push(message ?? "");
    return replies.length > 0 ? replies.shift()! : null;
  };
  window.open = () => {
    const popup = new FakePopup();
    seen.popups.push(popup);
    return popup as unknown as Window;
  };
  return { shell, seen };
}

/** The six keys as the page left them. */
export function storedSettings() {
  const keys = [
    "printers",
    "multi_printer_enabled",
    "printer_format",
    "invoiceCopyCount",
    "printer_connection_type",
    "selected_printer_address",
  ];
  return Object.fromEntries(
    keys.map((key) => {
      const value = localStorage.getItem(key);
      return [key, key === "printers" && value !== null ? JSON.parse(value) : value];
    }),
  );
}

/**
 * Lets the page's promise chains and renders run, turn by turn, until the assertion holds.
 * No clock moves: the guard's fake timers stay where the test put them.
 */
export async function until(assertion: () => void): Promise<void> {
  let last: unknown;
  for (let turn = 0; turn < 1000; turn++) {
    try {
      assertion();
      return;
    } catch (error) {
      last = error;
      await new Promise((resolve) => setImmediate(resolve));
    }
  }
  throw last;
}
