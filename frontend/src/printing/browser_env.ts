// Printing as the real page does it: the window's storage, dialogs, print and devices.

import type { PrintEnv } from "./printer";
import type { KeyValueStore } from "./settings";
import { shellInvoke } from "./shell";
import type { WebBluetooth, WebUsb } from "./web_devices";

const pageLifetimeItems = new Map<string, string>();
const pageLifetimeStore: KeyValueStore = {
  getItem: (key) => pageLifetimeItems.get(key) ?? null,
  setItem: (key, value) => void pageLifetimeItems.set(key, value),
};

/**
 * The page's local storage; where the engine gives this origin none (access throws), a store
 * that lasts as long as the page, so that the pages still work.
 */
export function pageStorage(win: Window = window): KeyValueStore {
  try {
    const storage = win.localStorage;
    storage.getItem("printers");
    return storage;
  } catch {
    return pageLifetimeStore;
  }
}

export function browserEnv(win: Window = window): PrintEnv {
  const nav = win.navigator as Navigator & { bluetooth?: WebBluetooth; usb?: WebUsb };
  return {
    invoke: () => shellInvoke(win),
    storage: pageStorage(win),
    prompt: (message) => win.prompt(message),
    print: () => win.print(),
    openHtml(html) {
      const popup = win.open("", "_blank");
      if (!popup) throw new Error("fenêtre refusée par le navigateur");
      popup.document.open();
      popup.document.write(html);
      popup.document.close();
      // The window is there only to be printed: once its print dialog has printed it, it goes.
      // Set after the document is written: a new document drops the window's listeners.
      popup.addEventListener("afterprint", () => popup.close(), { once: true });
      popup.focus();
      popup.print();
    },
    log: (...args) => console.error(...args),
    bluetooth: nav.bluetooth,
    usb: nav.usb,
  };
}

/** Marks the page busy while a print or test runs, for whoever waits on it. */
export async function whilePrinting<T>(run: () => Promise<T>): Promise<T> {
  document.body.dataset.printState = "busy";
  try {
    return await run();
  } finally {
    document.body.dataset.printState = "done";
  }
}
