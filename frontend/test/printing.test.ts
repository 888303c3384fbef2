import { describe, expect, it } from "vitest";
import { choosePrinter, printJob, printReceipt, testPageHtml, testPrinter, testTargets } from "../src/printing/printer";
import { testJob } from "../src/printing/escpos";
import type { PrinterRecord } from "../src/printing/settings";
import { FakeShell, MemoryStore, fakeEnv, samplePrinters } from "./fake_env";

function printer(id: string, kind: PrinterRecord["printer_connection_type"], address = "", extra: Partial<PrinterRecord> = {}): PrinterRecord {
  return { id, name: id, printer_connection_type: kind, selected_printer_address: address, enabled: true, isDefault: false, ...extra };
}

const job = Uint8Array.from([0x1b, 0x40, 0x41, 0x0a]);
const succeed = (call: { resolve(v?: unknown): void }) => call.resolve(null);

/** Lets every pending promise chain run. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("receipt to the print targets", () => {
  it("sends one call per receipt printer before any is answered, with the three arguments only", async () => {
    const { env, shell } = fakeEnv();
    const settings = {
      multiPrinter: true,
      printers: [printer("Caisse", "network", "127.0.0.1:9100", { isDefault: true }), printer("Cuisine", "network", "127.0.0.1:9101")],
    };
    const done = printReceipt(env, { settings, buildJob: async () => job, printHtml: env.print });
    await settle();
    const calls = shell!.printCalls();
    expect(calls).toHaveLength(2);
    for (const call of calls) {
      expect(call.arity).toBe(2);
      expect(Object.keys(call.args)).toEqual(["connexionType", "printerAddress", "payload"]);
      expect(Array.isArray(call.args.payload)).toBe(true);
      expect(call.args.payload).toEqual([0x1b, 0x40, 0x41, 0x0a]);
    }
    expect(calls.map((c) => c.args.printerAddress)).toEqual(["127.0.0.1:9100", "127.0.0.1:9101"]);
    calls.forEach(succeed);
    expect((await done).report).toBe("Impression envoyée vers 2 imprimante(s)");
  });

  it.each([
    {
      name: "partial failure in multi-printer mode",
      multiPrinter: true,
      printers: [printer("Caisse", "network", "127.0.0.1:9100", { isDefault: true }), printer("Cuisine", "network", "127.0.0.1:9101")],
      fail: ["127.0.0.1:9101"],
      report: "Impression partielle (1/2) — échec : Cuisine",
      html: false,
      errors: ["Cuisine"],
    },
    {
      name: "every receipt printer failed: the HTML receipt stands in",
      multiPrinter: true,
      printers: [printer("Caisse", "network", "127.0.0.1:9100", { isDefault: true }), printer("Cuisine", "bluetooth", "/dev/rfcomm0")],
      fail: ["127.0.0.1:9100", "/dev/rfcomm0"],
      report: "Impression partielle (0/2) — échec : Caisse, Cuisine",
      html: true,
      errors: ["Caisse", "Cuisine"],
    },
    {
      name: "a single printer that failed still reports the print as sent",
      multiPrinter: false,
      printers: [printer("Caisse", "network", "127.0.0.1:9100", { isDefault: true }), printer("Cuisine", "network", "127.0.0.1:9101")],
      fail: ["127.0.0.1:9100"],
      report: "Impression envoyée",
      html: true,
      errors: ["Caisse"],
    },
    {
      name: "a disabled printer is no target",
      multiPrinter: true,
      printers: [printer("Caisse", "network", "127.0.0.1:9100", { isDefault: true }), printer("Cuisine", "network", "127.0.0.1:9101", { enabled: false })],
      fail: [],
      report: "Impression envoyée",
      html: false,
      errors: [],
    },
    {
      name: "a none printer beside a receipt printer prints the HTML receipt too",
      multiPrinter: true,
      printers: [printer("Caisse", "none", "", { isDefault: true }), printer("Cuisine", "network", "127.0.0.1:9101")],
      fail: [],
      report: "Impression envoyée vers 1 imprimante(s)",
      html: true,
      errors: [],
    },
    {
      name: "only none printers",
      multiPrinter: true,
      printers: [printer("Caisse", "none", "", { isDefault: true }), printer("Comptoir", "none")],
      fail: [],
      report: "Impression envoyée",
      html: true,
      errors: [],
    },
  ])("$name", async ({ multiPrinter, printers, fail, report, html, errors }) => {
    const { env, shell, record } = fakeEnv();
    shell!.answer = (call) =>
      fail.includes(call.args.printerAddress as string) ? call.reject("Connection refused (os error 111)") : call.resolve(null);
    const outcome = await printReceipt(env, { settings: { multiPrinter, printers }, buildJob: async () => job, printHtml: env.print });
    expect(outcome.report).toBe(report);
    expect(record.prints).toBe(html ? 1 : 0);
    expect(record.opened).toEqual([]);
    const printerErrors = record.logs.filter((l) => l[0] === "Erreur imprimante");
    expect(printerErrors.map((l) => l[1])).toEqual(errors);
    for (const l of printerErrors) expect(l[2]).toBe("Connection refused (os error 111)");
    expect(record.logs.filter((l) => l[0] === "Erreur d'impression, basculement vers le fallback :")).toHaveLength(errors.length);
    // The shell's error text is never part of what the user reads.
    expect(outcome.report).not.toContain("os error");
  });

  it("never calls the shell for a none printer, nor builds a job for it", async () => {
    const { env, shell, record } = fakeEnv();
    let built = 0;
    const outcome = await printReceipt(env, {
      settings: { multiPrinter: false, printers: [printer("Caisse", "none", "127.0.0.1:9100", { isDefault: true })] },
      buildJob: async () => (built++, job),
      printHtml: env.print,
    });
    expect(shell!.calls).toEqual([]);
    expect(built).toBe(0);
    expect(record.prints).toBe(1);
    expect(outcome.report).toBe("Impression envoyée");
  });

  it("sends a usb printer without address with an empty address, and prints the HTML receipt when the shell refuses it", async () => {
    const { env, shell, record } = fakeEnv();
    shell!.answer = (call) => call.reject("USB address must be VID:PID or VID:PID:ENDPOINT");
    const outcome = await printReceipt(env, {
      settings: { multiPrinter: false, printers: [printer("Caisse", "usb", "", { isDefault: true })] },
      buildJob: async () => job,
      printHtml: env.print,
    });
    expect(shell!.printCalls().map((c) => c.args)).toEqual([{ connexionType: "usb", printerAddress: "", payload: [...job] }]);
    expect(record.prints).toBe(1);
    expect(outcome.report).toBe("Impression envoyée");
    expect(record.logs.find((l) => l[0] === "Erreur imprimante")).toEqual(["Erreur imprimante", "Caisse", "USB address must be VID:PID or VID:PID:ENDPOINT"]);
  });

  it("fails a network or bluetooth printer without address at once, without asking", async () => {
    const { env, shell, record } = fakeEnv({ replies: ["1"] });
    const outcome = await printReceipt(env, {
      settings: { multiPrinter: true, printers: [printer("Caisse", "network", "", { isDefault: true }), printer("Bar", "bluetooth", "")] },
      buildJob: async () => job,
      printHtml: env.print,
    });
    expect(shell!.calls).toEqual([]);
    expect(record.prompts).toEqual([]);
    expect(outcome.report).toBe("Impression partielle (0/2) — échec : Caisse, Bar");
    const reasons = record.logs.filter((l) => l[0] === "Erreur imprimante").map((l) => (l[2] as Error).message);
    expect(reasons).toEqual(["Adresse imprimante manquante", "Adresse imprimante manquante"]);
    expect(record.prints).toBe(1);
  });

  it("prints the HTML receipt when the job cannot be built", async () => {
    const { env, shell, record } = fakeEnv();
    const outcome = await printReceipt(env, {
      settings: { multiPrinter: false, printers: [printer("Caisse", "network", "127.0.0.1:9100", { isDefault: true })] },
      buildJob: async () => {
        throw new Error("canvas 2d indisponible");
      },
      printHtml: env.print,
    });
    expect(shell!.calls).toEqual([]);
    expect(record.prints).toBe(1);
    expect(outcome.report).toBe("Impression envoyée");
  });
});

describe("printer choice", () => {
  it("offers the shell's printers and stores the chosen address", async () => {
    const store = new MemoryStore();
    const { env, shell, record } = fakeEnv({ store, replies: ["2"] });
    shell!.answer = (call) => call.resolve(samplePrinters);
    await expect(choosePrinter(env, shell!.invoke)).resolves.toBe("192.168.1.100:9100");
    expect(shell!.calls.map((c) => [c.command, c.args, c.arity])).toEqual([["list_printers", {}, 2]]);
    expect(record.prompts).toEqual([
      "Choisissez une imprimante :\n\n1. Bluetooth Printer (COM3) (COM3)\n2. Network Printer (192.168.1.100:9100)",
    ]);
    expect(store.getItem("selected_printer_address")).toBe("192.168.1.100:9100");
  });

  it("names a printer without address local, and stores its name", async () => {
    const store = new MemoryStore();
    const { env, shell, record } = fakeEnv({ store, replies: [" 1 "] });
    shell!.answer = (call) => call.resolve([{ name: "Comptoir", address: "" }]);
    await expect(choosePrinter(env, shell!.invoke)).resolves.toBe("Comptoir");
    expect(record.prompts[0]).toBe("Choisissez une imprimante :\n\n1. Comptoir (local)");
    expect(store.getItem("selected_printer_address")).toBe("Comptoir");
  });

  it.each([[null], ["3"], ["0"], [""], ["abc"], ["1.5"], ["-1"]])("answer %j is an invalid choice", async (reply) => {
    const store = new MemoryStore({ selected_printer_address: "COM3" });
    const { env, shell } = fakeEnv({ store, replies: [reply] });
    shell!.answer = (call) => call.resolve(samplePrinters);
    await expect(choosePrinter(env, shell!.invoke)).rejects.toThrow("Sélection invalide");
    expect(store.getItem("selected_printer_address")).toBe("COM3");
  });

  it.each([[[]], [null], [{}]])("an answer of %j has no printer", async (answer) => {
    const { env, shell, record } = fakeEnv({ replies: ["1"] });
    shell!.answer = (call) => call.resolve(answer);
    await expect(choosePrinter(env, shell!.invoke)).rejects.toThrow("Aucune imprimante trouvée");
    expect(record.prompts).toEqual([]);
  });
});

describe("test print", () => {
  it("sends the test job to the printer as the form holds it, address untouched", async () => {
    const { env, shell } = fakeEnv();
    shell!.answer = succeed;
    const result = await testPrinter(env, printer("Caisse", "network", " 127.0.0.1:9100"));
    expect(result).toEqual({ ok: true, report: "Test envoyé vers Caisse" });
    expect(shell!.printCalls().map((c) => c.args)).toEqual([
      { connexionType: "network", printerAddress: " 127.0.0.1:9100", payload: [...testJob("Quorvel")] },
    ]);
  });

  it("opens the test page in a new window for a none printer", async () => {
    const { env, shell, record } = fakeEnv();
    const result = await testPrinter(env, printer("Navigateur", "none"));
    expect(result.report).toBe("Test envoyé vers Navigateur");
    expect(shell!.calls).toEqual([]);
    expect(record.opened).toEqual([testPageHtml]);
    expect(testPageHtml).toContain("<h1>Test de connexion</h1>");
    expect(record.prints).toBe(0);
  });

  it("asks for a printer when a network printer has no address, and prints to the chosen one", async () => {
    const store = new MemoryStore();
    const { env, shell } = fakeEnv({ store, replies: ["1"] });
    shell!.answer = (call) => call.resolve(call.command === "list_printers" ? samplePrinters : null);
    const result = await testPrinter(env, printer("Bar", "bluetooth"));
    expect(result.report).toBe("Test envoyé vers Bar");
    expect(shell!.calls.map((c) => c.command)).toEqual(["list_printers", "print_document"]);
    expect(shell!.printCalls()[0].args.printerAddress).toBe("COM3");
    expect(store.getItem("selected_printer_address")).toBe("COM3");
  });

  it.each([
    { name: "a cancelled choice", reply: null, answer: samplePrinters, report: "Échec du test (Bar) — Sélection invalide" },
    { name: "no printer offered", reply: "1", answer: [], report: "Échec du test (Bar) — Aucune imprimante trouvée" },
  ])("reports $name without printing", async ({ reply, answer, report }) => {
    const { env, shell, record } = fakeEnv({ replies: [reply] });
    shell!.answer = (call) => call.resolve(answer);
    const result = await testPrinter(env, printer("Bar", "network"));
    expect(result).toEqual({ ok: false, report });
    expect(shell!.printCalls()).toEqual([]);
    expect(record.opened).toEqual([]);
    expect(record.logs[0][0]).toBe("Erreur d'impression, basculement vers le fallback :");
  });

  it("reports a refused job with the printer's name only", async () => {
    const { env, shell, record } = fakeEnv();
    shell!.answer = (call) => call.reject("Connection refused (os error 111)");
    const result = await testPrinter(env, printer("Caisse", "network", "127.0.0.1:9100"));
    expect(result).toEqual({ ok: false, report: "Échec du test (Caisse)" });
    expect(record.logs).toEqual([["Erreur d'impression, basculement vers le fallback :", "Connection refused (os error 111)"]]);
    expect(record.opened).toEqual([]);
  });

  it("tests the targets one after the other and counts them", async () => {
    const { env, shell } = fakeEnv();
    let pending = 0;
    let mostAtOnce = 0;
    shell!.answer = (call) => {
      mostAtOnce = Math.max(mostAtOnce, ++pending);
      setTimeout(() => {
        pending--;
        if (call.args.printerAddress === "127.0.0.1:9101") call.reject("Connection refused (os error 111)");
        else call.resolve(null);
      }, 1);
    };
    const printers = [
      printer("Caisse", "network", "127.0.0.1:9100", { isDefault: true }),
      printer("Cuisine", "network", "127.0.0.1:9101"),
      printer("Bar", "none"),
      printer("Réserve", "network", "127.0.0.1:9102", { enabled: false }),
    ];
    await expect(testTargets(env, { multiPrinter: true, printers })).resolves.toBe("Tests partiels (2/3)");
    expect(mostAtOnce).toBe(1);
    expect(shell!.printCalls().map((c) => c.args.printerAddress)).toEqual(["127.0.0.1:9100", "127.0.0.1:9101"]);

    shell!.calls.length = 0;
    await expect(testTargets(env, { multiPrinter: false, printers })).resolves.toBe("Tests envoyés (1/1)");
    expect(shell!.printCalls().map((c) => c.args.printerAddress)).toEqual(["127.0.0.1:9100"]);
  });
});

describe("outside the shell", () => {
  it.each([
    ["network", "Impression réseau non supportée sur le Web."],
    ["serial", "Type de connexion inconnu."],
  ] as const)("a %s job fails with the page's own text", async (kind, message) => {
    const { env } = fakeEnv({ shell: null });
    await expect(
      printJob(env, { kind: kind as never, address: "127.0.0.1:9100", job, html: "", allowPrompt: true, fallbackToHtml: false }),
    ).rejects.toThrow(message);
  });

  it("prints the HTML form instead when the caller asks for the fallback", async () => {
    const { env, record } = fakeEnv({ shell: null });
    await expect(
      printJob(env, { kind: "network", address: "127.0.0.1:9100", job, html: "<p>x</p>", allowPrompt: true, fallbackToHtml: true }),
    ).resolves.toBe("html");
    expect(record.opened).toEqual(["<p>x</p>"]);
  });
});

describe("a job", () => {
  it("takes the stored address when the caller gives none", async () => {
    const store = new MemoryStore({ selected_printer_address: "127.0.0.1:9100" });
    const { env, shell } = fakeEnv({ store });
    shell!.answer = succeed;
    await printJob(env, { kind: "network", job, html: "", allowPrompt: false, fallbackToHtml: false });
    expect(shell!.printCalls()[0].args.printerAddress).toBe("127.0.0.1:9100");
  });

  it("goes to the browser when it has no bytes", async () => {
    const { env, shell, record } = fakeEnv();
    await expect(
      printJob(env, { kind: "network", address: "127.0.0.1:9100", job: new Uint8Array(), html: "", browserPrint: env.print, allowPrompt: false, fallbackToHtml: false }),
    ).resolves.toBe("html");
    expect(shell!.calls).toEqual([]);
    expect(record.prints).toBe(1);
  });
});
