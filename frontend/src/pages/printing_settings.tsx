import type { ComponentChildren } from "preact";
import { useMemo, useReducer, useRef, useState } from "preact/hooks";
import { browserEnv, pageStorage } from "../printing/browser_env";
import { testPrinter, testTargets } from "../printing/printer";
import {
  connectionKind,
  connectionKinds,
  formats,
  kindLabels,
  maxCopies,
  newPrinter,
  readSettings,
  saveSettings,
  withOneDefault,
  type PrinterFormat,
  type PrinterRecord,
  type PrinterSettings,
} from "../printing/settings";
import { usePrintAction } from "./print_action";
import { PrintReport } from "./print_report";

/**
 * The settings as the page holds them: the one copy that the fields show and that saving
 * and the tests read. Changes apply at once, so a test started right after an edit, before
 * the page is drawn again, already sends what the fields hold.
 */
function useHeldSettings(read: () => PrinterSettings) {
  const held = useRef<PrinterSettings | null>(null);
  if (held.current === null) held.current = read();
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  return {
    latest: () => held.current!,
    change(next: (settings: PrinterSettings) => PrinterSettings) {
      held.current = next(held.current!);
      redraw(undefined);
    },
  };
}

// Which button a report belongs to; a printer's id, being the user's, cannot meet the other.
const targetsSource = "targets";
const printerSource = (id: string) => `printer ${id}`;

export function PrintingSettingsPage() {
  const env = useMemo(() => browserEnv(), []);
  const held = useHeldSettings(() => readSettings(pageStorage()));
  const settings = held.latest();
  const [saved, setSaved] = useState("");
  const action = usePrintAction();

  const change = (next: (s: PrinterSettings) => PrinterSettings) => {
    held.change(next);
    setSaved("");
  };
  const changeOptions = (next: Partial<PrinterSettings>) => change((s) => ({ ...s, ...next }));
  // Every change of the list keeps its one default record (`chosen` when given).
  const changePrinters = (next: (printers: PrinterRecord[]) => PrinterRecord[], chosen?: string) =>
    change((s) => ({ ...s, printers: withOneDefault(next(s.printers), chosen) }));
  const changePrinter = (id: string, next: Partial<PrinterRecord>) =>
    changePrinters((printers) => printers.map((p) => (p.id === id ? { ...p, ...next } : p)));
  const makeDefault = (id: string) => changePrinters((printers) => printers, id);
  const remove = (id: string) =>
    changePrinters((printers) => (printers.length > 1 ? printers.filter((p) => p.id !== id) : printers));
  const add = () => changePrinters((printers) => [...printers, newPrinter(printers.length + 1)]);

  const test = (printer: PrinterRecord) =>
    action.run(printerSource(printer.id), async () => {
      const shown = held.latest().printers.find((p) => p.id === printer.id) ?? printer;
      return (await testPrinter(env, shown)).report;
    });
  const testAll = () => action.run(targetsSource, () => testTargets(env, held.latest()));
  const save = () => {
    saveSettings(pageStorage(), held.latest());
    held.change(() => readSettings(pageStorage()));
    setSaved("Paramètres enregistrés");
  };

  // Beside the button that started the print; before any, beside the targets' test.
  const reportAt = (source: string) => {
    const report = action.report ?? { source: targetsSource, text: "" };
    return report.source === source ? <PrintReport text={report.text} /> : null;
  };

  return (
    <section class="card settings">
      <h1>Paramètres d'impression</h1>

      <h2>Imprimantes</h2>
      <div id="printer-list" class="printer-list">
        {settings.printers.map((printer) => (
          <PrinterRow
            key={printer.id}
            printer={printer}
            alone={settings.printers.length === 1}
            busy={action.busy}
            report={reportAt(printerSource(printer.id))}
            onChange={(next) => changePrinter(printer.id, next)}
            onDefault={() => makeDefault(printer.id)}
            onRemove={() => remove(printer.id)}
            onTest={() => test(printer)}
          />
        ))}
      </div>
      <button id="add-printer" type="button" class="secondary" onClick={add}>
        Ajouter une imprimante
      </button>

      <h2>Options</h2>
      <div class="options">
        <label class="check">
          <input
            id="multi-printer"
            type="checkbox"
            checked={settings.multiPrinter}
            onChange={(e) => changeOptions({ multiPrinter: e.currentTarget.checked })}
          />
          Imprimer sur toutes les imprimantes activées
        </label>
        <label>
          Format du ticket
          <select
            id="printer-format"
            value={settings.format}
            onChange={(e) => changeOptions({ format: e.currentTarget.value as PrinterFormat })}
          >
            {formats.map((f) => (
              <option value={f}>{f}</option>
            ))}
          </select>
        </label>
        <label>
          Nombre de copies
          <select
            id="copy-count"
            value={String(settings.copies)}
            onChange={(e) => changeOptions({ copies: Number(e.currentTarget.value) })}
          >
            {Array.from({ length: maxCopies }, (_, i) => (
              <option value={String(i + 1)}>{i + 1}</option>
            ))}
          </select>
        </label>
      </div>

      <div class="actions">
        <button id="save-settings" type="button" onClick={save}>
          Enregistrer
        </button>
        <button id="test-targets" type="button" class="secondary" disabled={action.busy} onClick={testAll}>
          Tester les imprimantes cibles
        </button>
        {reportAt(targetsSource)}
        <span id="save-report" class="saved">
          {saved}
        </span>
      </div>
    </section>
  );
}

interface RowProps {
  printer: PrinterRecord;
  alone: boolean;
  busy: boolean;
  report: ComponentChildren;
  onChange(next: Partial<PrinterRecord>): void;
  onDefault(): void;
  onRemove(): void;
  onTest(): void;
}

function PrinterRow({ printer, alone, busy, report, onChange, onDefault, onRemove, onTest }: RowProps) {
  const kind = kindLabels[printer.printer_connection_type];
  const field = (name: string) => `printer-${printer.id}-${name}`;
  return (
    <div class="printer" data-printer-id={printer.id}>
      <label for={field("name")}>Nom</label>
      <input
        id={field("name")}
        name="name"
        type="text"
        value={printer.name}
        onInput={(e) => onChange({ name: e.currentTarget.value })}
      />
      <label for={field("kind")}>Connexion</label>
      <select
        id={field("kind")}
        name="kind"
        value={printer.printer_connection_type}
        onChange={(e) => onChange({ printer_connection_type: connectionKind(e.currentTarget.value) })}
      >
        {connectionKinds.map((k) => (
          <option value={k}>{kindLabels[k].label}</option>
        ))}
      </select>
      <label for={field("address")}>Adresse</label>
      <div class="address">
        <input
          id={field("address")}
          name="address"
          aria-describedby={field("hint")}
          type="text"
          value={printer.selected_printer_address}
          onInput={(e) => onChange({ selected_printer_address: e.currentTarget.value })}
        />
        <small class="hint" id={field("hint")}>
          {kind.hint}
        </small>
      </div>
      <div class="flags">
        <label class="check">
          <input
            name="enabled"
            type="checkbox"
            checked={printer.enabled}
            disabled={printer.isDefault}
            onChange={(e) => onChange({ enabled: e.currentTarget.checked })}
          />
          Activée
        </label>
        <label class="check">
          <input name="default" type="radio" checked={printer.isDefault} onChange={onDefault} />
          Par défaut
        </label>
      </div>
      <div class="row-actions">
        <button type="button" class="secondary" data-action="test" disabled={busy} onClick={onTest}>
          Tester
        </button>
        <button type="button" class="danger" data-action="remove" disabled={alone} onClick={onRemove}>
          Supprimer
        </button>
        {report}
      </div>
    </div>
  );
}
