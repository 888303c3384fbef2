import { describe, expect, it } from "vitest";
import { printTargets, readSettings, saveSettings, withOneDefault, type PrinterRecord } from "../src/printing/settings";
import { MemoryStore } from "./fake_env";

const builtDefault = (kind = "none", address = ""): PrinterRecord => ({
  id: "default-printer",
  name: "Imprimante par défaut",
  printer_connection_type: kind as PrinterRecord["printer_connection_type"],
  selected_printer_address: address,
  enabled: true,
  isDefault: true,
});

const record = (fields: Partial<PrinterRecord>): PrinterRecord => ({
  id: "p",
  name: "P",
  printer_connection_type: "none",
  selected_printer_address: "",
  enabled: true,
  isDefault: false,
  ...fields,
});

describe("reading the printers", () => {
  it.each([
    { name: "nothing stored", stored: {}, printers: [builtDefault()] },
    { name: "an unreadable list", stored: { printers: "[{" }, printers: [builtDefault()] },
    { name: "a list that is not an array", stored: { printers: '{"id":"a"}' }, printers: [builtDefault()] },
    {
      name: "no record marked default: one is built from the two single-printer keys",
      stored: {
        printers: JSON.stringify([{ id: "a", name: "Cuisine", printer_connection_type: "network", selected_printer_address: "127.0.0.1:9100" }]),
        printer_connection_type: "usb",
        selected_printer_address: " 04B8:0202 ",
      },
      printers: [
        builtDefault("usb", "04B8:0202"),
        record({ id: "a", name: "Cuisine", printer_connection_type: "network", selected_printer_address: "127.0.0.1:9100" }),
      ],
    },
    {
      name: "an unknown single-printer kind",
      stored: { printer_connection_type: "wifi" },
      printers: [builtDefault()],
    },
    {
      name: "missing fields, an unknown kind, blanks and enabled left out",
      stored: {
        printers: JSON.stringify([
          { isDefault: true, printer_connection_type: "serial", name: "  ", selected_printer_address: "  COM3 " },
          { id: "b", name: " Bar ", printer_connection_type: "bluetooth", enabled: false },
          { printer_connection_type: "network", enabled: "no" },
        ]),
      },
      printers: [
        record({ id: "printer-1", name: "Imprimante 1", selected_printer_address: "COM3", isDefault: true }),
        record({ id: "b", name: "Bar", printer_connection_type: "bluetooth", enabled: false }),
        record({ id: "printer-3", name: "Imprimante 3", printer_connection_type: "network" }),
      ],
    },
    {
      name: "the first record marked default wins, comes first and stays enabled",
      stored: {
        printers: JSON.stringify([
          { id: "a", name: "A" },
          { id: "b", name: "B", isDefault: true, enabled: false },
          { id: "c", name: "C", isDefault: true },
        ]),
      },
      printers: [record({ id: "b", name: "B", isDefault: true }), record({ id: "a", name: "A" }), record({ id: "c", name: "C" })],
    },
    {
      name: "entries that are not records are passed over, positions still count them",
      stored: { printers: JSON.stringify([null, 7, { isDefault: true }]) },
      printers: [record({ id: "printer-3", name: "Imprimante 3", isDefault: true })],
    },
  ])("$name", ({ stored, printers }) => {
    expect(readSettings(new MemoryStore(stored as Record<string, string>)).printers).toEqual(printers);
  });
});

describe("reading the options", () => {
  it.each([
    [{}, { multiPrinter: false, format: "80mm", copies: 1 }],
    [{ multi_printer_enabled: "true", printer_format: "58mm", invoiceCopyCount: "3" }, { multiPrinter: true, format: "58mm", copies: 3 }],
    [{ multi_printer_enabled: "yes", printer_format: "a4", invoiceCopyCount: "x" }, { multiPrinter: false, format: "80mm", copies: 1 }],
    [{ printer_format: "A4", invoiceCopyCount: "9" }, { multiPrinter: false, format: "A4", copies: 5 }],
    [{ invoiceCopyCount: "0" }, { multiPrinter: false, format: "80mm", copies: 1 }],
  ])("%j", (stored, expected) => {
    const { printers, ...options } = readSettings(new MemoryStore(stored as Record<string, string>));
    expect(options).toEqual(expected);
  });
});

describe("saving", () => {
  it("writes all six keys, the single-printer ones from the default record, and reads back the same", () => {
    const store = new MemoryStore();
    const settings = {
      printers: [
        record({ id: "a", name: " Caisse ", printer_connection_type: "network", selected_printer_address: " 127.0.0.1:9100 ", isDefault: true }),
        record({ id: "b", name: "Bar", printer_connection_type: "bluetooth", selected_printer_address: "/dev/rfcomm0", enabled: false }),
      ],
      multiPrinter: true,
      format: "58mm" as const,
      copies: 2,
    };
    saveSettings(store, settings);
    expect([...store.items.keys()].sort()).toEqual(
      ["invoiceCopyCount", "multi_printer_enabled", "printer_connection_type", "printer_format", "printers", "selected_printer_address"],
    );
    expect(store.getItem("multi_printer_enabled")).toBe("true");
    expect(store.getItem("printer_format")).toBe("58mm");
    expect(store.getItem("invoiceCopyCount")).toBe("2");
    expect(store.getItem("printer_connection_type")).toBe("network");
    expect(store.getItem("selected_printer_address")).toBe("127.0.0.1:9100");
    const back = readSettings(store);
    expect(back.printers[0]).toEqual(record({ id: "a", name: "Caisse", printer_connection_type: "network", selected_printer_address: "127.0.0.1:9100", isDefault: true }));
    expect(back).toEqual({ ...settings, printers: [back.printers[0], settings.printers[1]] });
  });
});

describe("exactly one default record, always enabled", () => {
  const off = { enabled: false };
  it.each([
    { name: "the chosen one", list: [record({ id: "a", isDefault: true }), record({ id: "b", ...off })], chosen: "b", defaults: ["b"] },
    { name: "the first marked, when the chosen one is gone", list: [record({ id: "a" }), record({ id: "b", isDefault: true, ...off }), record({ id: "c", isDefault: true })], chosen: "x", defaults: ["b"] },
    { name: "the first, when none is marked", list: [record({ id: "a", ...off }), record({ id: "b" })], chosen: undefined, defaults: ["a"] },
  ])("$name", ({ list, chosen, defaults }) => {
    const settled = withOneDefault(list, chosen);
    expect(settled.map((p) => p.id)).toEqual(list.map((p) => p.id));
    expect(settled.filter((p) => p.isDefault).map((p) => p.id)).toEqual(defaults);
    expect(settled.find((p) => p.isDefault)!.enabled).toBe(true);
    // The others keep their own enabled flag.
    settled.filter((p) => !p.isDefault).forEach((p) => expect(p.enabled).toBe(list.find((q) => q.id === p.id)!.enabled));
  });

  it("holds for what is saved, whatever the caller gives", () => {
    const store = new MemoryStore();
    saveSettings(store, {
      printers: [record({ id: "a", isDefault: true, ...off }), record({ id: "b", isDefault: true })],
      multiPrinter: false,
      format: "80mm",
      copies: 1,
    });
    expect(JSON.parse(store.getItem("printers")!)).toEqual([record({ id: "a", isDefault: true }), record({ id: "b" })]);
  });
});

describe("print targets", () => {
  const printers = [
    record({ id: "main", isDefault: true }),
    record({ id: "on" }),
    record({ id: "off", enabled: false }),
  ];
  it.each([
    [false, printers, ["main"]],
    [true, printers, ["main", "on"]],
    [true, [printers[2], { ...printers[0], enabled: false }], ["main"]],
  ] as const)("multi-printer %s", (multiPrinter, list, ids) => {
    expect(printTargets({ multiPrinter, printers: [...list] }).map((p) => p.id)).toEqual(ids);
  });
});
