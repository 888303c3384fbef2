// @vitest-environment jsdom
import { render, screen, within } from "@testing-library/preact";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { quietAfterJobMs } from "../src/pages/print_action";
import { PrintingSettingsPage } from "../src/pages/printing_settings";
import { testJob } from "../src/printing/escpos";
import { testPageHtml } from "../src/printing/printer";
import { samplePrinters } from "./fake_env";
import { printer, shellWindow, storedSettings, until } from "./page_window";

const row = (id: string) => document.querySelector<HTMLElement>(`[data-printer-id="${id}"]`)!;
const field = (id: string, label: string) => within(row(id)).getByLabelText<HTMLInputElement>(label);
const testButton = (id: string) => within(row(id)).getByRole<HTMLButtonElement>("button", { name: "Tester" });

/** Each row as the user sees it. */
function rows() {
  return [...document.querySelectorAll<HTMLElement>("[data-printer-id]")].map((r) => ({
    id: r.dataset.printerId,
    name: within(r).getByLabelText<HTMLInputElement>("Nom").value,
    default: within(r).getByLabelText<HTMLInputElement>("Par défaut").checked,
    enabled: within(r).getByLabelText<HTMLInputElement>("Activée").checked,
    enabledLocked: within(r).getByLabelText<HTMLInputElement>("Activée").disabled,
  }));
}

/** As the browser reports an edit, with nothing drawn before the next step. */
function edit(element: HTMLInputElement | HTMLSelectElement, value: string, event: "input" | "change") {
  element.value = value;
  element.dispatchEvent(new Event(event, { bubbles: true }));
}

const settled = () => until(() => expect(document.body.dataset.printState).toBe("done"));

describe("editing and saving the settings", () => {
  it("saves what the fields hold, and then shows the settings as stored", async () => {
    shellWindow({
      printers: [printer("caisse", "network", "127.0.0.1:9100", { name: "Caisse", isDefault: true }), printer("bar", "none", "", { name: "Bar" })],
    });
    const user = userEvent.setup();
    render(<PrintingSettingsPage />);

    await user.clear(field("bar", "Nom"));
    await user.type(field("bar", "Nom"), " Terrasse ");
    await user.selectOptions(field("bar", "Connexion"), "Réseau");
    await user.type(field("bar", "Adresse"), " 127.0.0.1:9101 ");
    await user.click(field("bar", "Par défaut"));
    await user.click(screen.getByLabelText("Imprimer sur toutes les imprimantes activées"));
    await user.selectOptions(screen.getByLabelText("Format du ticket"), "58mm");
    await user.selectOptions(screen.getByLabelText("Nombre de copies"), "3");
    expect(within(row("bar")).getByText("Ex: 192.168.1.100:9100")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Enregistrer" }));

    expect(storedSettings()).toEqual({
      printers: [
        printer("caisse", "network", "127.0.0.1:9100", { name: "Caisse" }),
        printer("bar", "network", "127.0.0.1:9101", { name: "Terrasse", isDefault: true }),
      ],
      multi_printer_enabled: "true",
      printer_format: "58mm",
      invoiceCopyCount: "3",
      printer_connection_type: "network",
      selected_printer_address: "127.0.0.1:9101",
    });
    // As stored and read back: trimmed, the default record first.
    expect(rows().map((r) => [r.id, r.name, r.default])).toEqual([
      ["bar", "Terrasse", true],
      ["caisse", "Caisse", false],
    ]);
    expect(field("bar", "Adresse").value).toBe("127.0.0.1:9101");
    expect(screen.getByText("Paramètres enregistrés")).toBeTruthy();

    await user.type(field("caisse", "Nom"), "!");
    expect(screen.queryByText("Paramètres enregistrés")).toBeNull();
  });

  it.each([
    {
      name: "making a disabled printer the default enables it and takes the mark from the other",
      printers: [printer("a", "none", "", { isDefault: true }), printer("b", "none", "", { enabled: false })],
      act: (user: ReturnType<typeof userEvent.setup>) => user.click(field("b", "Par défaut")),
      rows: [
        { id: "a", default: false, enabled: true, enabledLocked: false },
        { id: "b", default: true, enabled: true, enabledLocked: true },
      ],
    },
    {
      name: "removing the default makes the first one left the default, enabled",
      printers: [printer("a", "none", "", { isDefault: true }), printer("b", "none", "", { enabled: false }), printer("c", "none")],
      act: (user: ReturnType<typeof userEvent.setup>) => user.click(within(row("a")).getByRole("button", { name: "Supprimer" })),
      rows: [
        { id: "b", default: true, enabled: true, enabledLocked: true },
        { id: "c", default: false, enabled: true, enabledLocked: false },
      ],
    },
    {
      name: "removing another printer leaves the default as it is",
      printers: [printer("a", "none"), printer("b", "none", "", { isDefault: true })],
      act: (user: ReturnType<typeof userEvent.setup>) => user.click(within(row("a")).getByRole("button", { name: "Supprimer" })),
      rows: [{ id: "b", default: true, enabled: true, enabledLocked: true }],
    },
    {
      name: "an added printer is enabled and no default",
      printers: [printer("a", "none", "", { isDefault: true })],
      act: (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "Ajouter une imprimante" })),
      rows: [
        { id: "a", default: true, enabled: true, enabledLocked: true },
        { id: expect.any(String), default: false, enabled: true, enabledLocked: false },
      ],
    },
    {
      name: "an enabled printer can be switched off",
      printers: [printer("a", "none", "", { isDefault: true }), printer("b", "none")],
      act: (user: ReturnType<typeof userEvent.setup>) => user.click(field("b", "Activée")),
      rows: [
        { id: "a", default: true, enabled: true, enabledLocked: true },
        { id: "b", default: false, enabled: false, enabledLocked: false },
      ],
    },
  ])("$name", async ({ printers, act, rows: expected }) => {
    shellWindow({ printers });
    const user = userEvent.setup();
    render(<PrintingSettingsPage />);
    await act(user);
    expect(rows().map(({ name, ...r }) => r)).toEqual(expected);
    await user.click(screen.getByRole("button", { name: "Enregistrer" }));
    const stored = storedSettings().printers as { isDefault: boolean; enabled: boolean }[];
    expect(stored.filter((p) => p.isDefault)).toEqual([expect.objectContaining({ enabled: true })]);
  });

  it("keeps the only printer", () => {
    shellWindow({ printers: [printer("a", "none", "", { isDefault: true })] });
    render(<PrintingSettingsPage />);
    expect(within(row("a")).getByRole<HTMLButtonElement>("button", { name: "Supprimer" }).disabled).toBe(true);
  });

  it("tests a printer as its fields hold it, also right after an edit the page has not drawn yet", async () => {
    const { shell } = shellWindow({ printers: [printer("caisse", "bluetooth", "COM3", { name: "Caisse", isDefault: true })] });
    shell.answer = (call) => call.resolve(null);
    render(<PrintingSettingsPage />);

    edit(field("caisse", "Connexion"), "network", "change");
    edit(field("caisse", "Adresse"), " 127.0.0.1:9100", "input");
    testButton("caisse").click();
    await settled();

    expect(shell.printCalls().map((c) => c.args)).toEqual([
      { connexionType: "network", printerAddress: " 127.0.0.1:9100", payload: [...testJob("Quorvel")] },
    ]);
    expect(storedSettings().printers).toEqual([printer("caisse", "bluetooth", "COM3", { name: "Caisse", isDefault: true })]);
  });
});

describe("reports", () => {
  const twoPrinters = [
    printer("caisse", "network", "127.0.0.1:9100", { name: "Caisse", isDefault: true }),
    printer("cuisine", "network", "127.0.0.1:9101", { name: "Cuisine" }),
  ];
  const refuse = (address: string) => (call: { command: string; args: Record<string, unknown>; resolve(v?: unknown): void; reject(r: unknown): void }) =>
    call.args.printerAddress === address ? call.reject("Connection refused (os error 111)") : call.resolve(null);
  const targetsButton = () => screen.getByRole("button", { name: "Tester les imprimantes cibles" });

  it.each([
    { name: "the second printer's test", printers: twoPrinters, multi: false, fail: "", button: () => testButton("cuisine"), report: "Test envoyé vers Cuisine" },
    { name: "a refused test", printers: twoPrinters, multi: false, fail: "127.0.0.1:9101", button: () => testButton("cuisine"), report: "Échec du test (Cuisine)" },
    {
      name: "a test whose printer choice was cancelled",
      printers: [printer("bar", "bluetooth", "", { name: "Bar", isDefault: true })],
      multi: false,
      fail: "",
      button: () => testButton("bar"),
      report: "Échec du test (Bar) — Sélection invalide",
    },
    { name: "the targets' test", printers: twoPrinters, multi: true, fail: "127.0.0.1:9101", button: targetsButton, report: "Tests partiels (1/2)" },
    { name: "the targets' test in single-printer mode", printers: twoPrinters, multi: false, fail: "", button: targetsButton, report: "Tests envoyés (1/1)" },
  ])("$name: beside its button", async ({ printers, multi, fail, button, report }) => {
    const { shell } = shellWindow({ printers, multiPrinter: multi });
    shell.answer = (call) => (call.command === "list_printers" ? call.resolve(samplePrinters) : refuse(fail)(call));
    const user = userEvent.setup();
    render(<PrintingSettingsPage />);
    await user.click(button());
    await settled();
    const shown = screen.getByRole("status");
    expect(shown.textContent).toBe(report);
    expect(shown.id).toBe("print-report");
    expect(shown.parentElement).toBe(button().parentElement);
  });

  it("is empty while a test runs, which the page says by its state, and moves to the next test's button", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const { shell } = shellWindow({ printers: twoPrinters });
      render(<PrintingSettingsPage />);
      testButton("caisse").click();
      await until(() => expect(testButton("cuisine").disabled).toBe(true));
      expect(shell.printCalls()).toHaveLength(1);
      expect(document.body.dataset.printState).toBe("busy");
      expect(within(row("caisse")).getByRole("status").textContent).toBe("");
      shell.printCalls()[0].resolve(null);
      await until(() => expect(document.body.dataset.printState).toBe("done"));
      expect(within(row("caisse")).getByRole("status").textContent).toBe("Test envoyé vers Caisse");

      await vi.advanceTimersByTimeAsync(quietAfterJobMs);
      await until(() => expect(testButton("cuisine").disabled).toBe(false));
      testButton("cuisine").click();
      await until(() => expect(within(row("cuisine")).queryByRole("status")).not.toBeNull());
      expect(screen.getAllByRole("status")).toHaveLength(1);
      shell.printCalls()[1].resolve(null);
      await until(() => expect(document.body.dataset.printState).toBe("done"));
      expect(within(row("cuisine")).getByRole("status").textContent).toBe("Test envoyé vers Cuisine");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the test window of a browser printer", () => {
  it("shows the test page, asks for its print, and closes once its print dialog has printed it", async () => {
    const { shell, seen } = shellWindow({ printers: [printer("navigateur", "none", "", { name: "Navigateur", isDefault: true })] });
    const user = userEvent.setup();
    render(<PrintingSettingsPage />);
    await user.click(testButton("navigateur"));
    await settled();

    expect(screen.getByRole("status").textContent).toBe("Test envoyé vers Navigateur");
    expect(shell.calls).toEqual([]);
    expect(seen.popups).toHaveLength(1);
    const [popup] = seen.popups;
    expect(popup.html).toBe(testPageHtml);
    expect(popup.prints).toBe(1);
    expect(popup.closed).toBe(false);
    popup.printed();
    expect(popup.closed).toBe(true);
    expect(seen.prints).toBe(0);
  });
});
