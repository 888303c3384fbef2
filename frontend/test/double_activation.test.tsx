// @vitest-environment jsdom
import { render, screen, within } from "@testing-library/preact";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { quietAfterJobMs } from "../src/pages/print_action";
import { PrintingSettingsPage } from "../src/pages/printing_settings";
import { SampleInvoicePage } from "../src/pages/sample_invoice";
import { printer, shellWindow, until } from "./page_window";

// The guard's moment after a job is measured on fake timers; the jobs themselves are
// answered at once, as a printer on the loopback answers before a double click's second click.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => {
  vi.useRealTimers();
});

const pages = [
  {
    name: "Imprimer on the invoice",
    draw: () => render(<SampleInvoicePage search="" />),
    button: () => screen.getByRole<HTMLButtonElement>("button", { name: "Imprimer" }),
    report: "Impression envoyée",
  },
  {
    name: "Tester on a printer of the settings",
    draw: () => render(<PrintingSettingsPage />),
    button: () => within(document.querySelector<HTMLElement>('[data-printer-id="caisse"]')!).getByRole<HTMLButtonElement>("button", { name: "Tester" }),
    report: "Test envoyé vers Caisse",
  },
  {
    name: "the targets' test of the settings",
    draw: () => render(<PrintingSettingsPage />),
    button: () => screen.getByRole<HTMLButtonElement>("button", { name: "Tester les imprimantes cibles" }),
    report: "Tests envoyés (1/1)",
  },
];

function setUp(answerAtOnce = true) {
  const { shell } = shellWindow({ printers: [printer("caisse", "network", "127.0.0.1:9100", { name: "Caisse", isDefault: true })] });
  if (answerAtOnce) shell.answer = (call) => call.resolve(null);
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  const done = () => until(() => expect(document.body.dataset.printState).toBe("done"));
  return { shell, user, done };
}

describe.each(pages)("$name", ({ draw, button, report }) => {
  it("sends one job for a double click whose first job is over before the second click", async () => {
    const { shell, user, done } = setUp();
    draw();
    await user.click(button());
    await done();
    await vi.advanceTimersByTimeAsync(120);
    await user.click(button());
    await done();
    expect(shell.printCalls()).toHaveLength(1);
    expect(screen.getByRole("status").textContent).toBe(report);
  });

  it("sends one job for two activations before the page is drawn again", async () => {
    const { shell, done } = setUp();
    draw();
    button().click();
    button().click();
    await done();
    expect(shell.printCalls()).toHaveLength(1);
  });

  it("takes no click while the job runs", async () => {
    const { shell, user, done } = setUp(false);
    draw();
    await user.click(button());
    await until(() => expect(shell.printCalls()).toHaveLength(1));
    await user.click(button());
    await user.click(button());
    expect(shell.printCalls()).toHaveLength(1);
    shell.printCalls()[0].resolve(null);
    await done();
    expect(shell.printCalls()).toHaveLength(1);
  });

  it(`prints again for a click ${quietAfterJobMs} ms after the job, not before`, async () => {
    const { shell, user, done } = setUp();
    draw();
    await user.click(button());
    await done();
    await vi.advanceTimersByTimeAsync(quietAfterJobMs - 1);
    expect(button().disabled).toBe(true);
    await user.click(button());
    expect(shell.printCalls()).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(1);
    await until(() => expect(button().disabled).toBe(false));
    await user.click(button());
    await done();
    expect(shell.printCalls()).toHaveLength(2);
    expect(screen.getByRole("status").textContent).toBe(report);
  });
});
