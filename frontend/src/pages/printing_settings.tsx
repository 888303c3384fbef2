import { useMemo, useRef, useState } from "preact/hooks";
import { browserEnv, pageStorage, whilePrinting } from "../printing/browser_env";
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
  type PrinterFormat,
  type PrinterRecord,
  type PrinterSettings,
} from "../printing/settings";
import { PrintReport } from "./print_report";

export function PrintingSettingsPage() {
  const env = useMemo(() => browserEnv(), []);
  const [settings, setSettings] = useState<PrinterSettings>(() => readSettings(pageStorage()));
  const [report, setReport] = useState("");
  const [saved, setSaved] = useState("");
  const [busy, setBusy] = useState(false);
  const form = useRef<HTMLElement>(null);
  // What the form holds right now, also when a change has not been rendered yet.
  const current = () => (form.current ? readForm(form.current, settings) : settings);

  // Each change builds on the latest state, so that several changes before a render all count.
  const update = (next: (s: PrinterSettings) => PrinterSettings) => {
    setSettings(next);
    setSaved("");
  };
  const change = (next: Partial<PrinterSettings>) => update((s) => ({ ...s, ...next }));
  const changePrinters = (next: (printers: PrinterRecord[]) => PrinterRecord[]) =>
    update((s) => ({ ...s, printers: next(s.printers) }));
  const changePrinter = (id: string, next: Partial<PrinterRecord>) =>
    changePrinters((printers) => printers.map((p) => (p.id === id ? { ...p, ...next } : p)));
  const makeDefault = (id: string) =>
    changePrinters((printers) =>
      printers.map((p) => (p.id === id ? { ...p, isDefault: true, enabled: true } : { ...p, isDefault: false })),
    );
  const remove = (id: string) =>
    changePrinters((printers) => {
      const rest = printers.filter((p) => p.id !== id);
      if (rest.length === 0) return printers;
      if (!rest.some((p) => p.isDefault)) rest[0] = { ...rest[0], isDefault: true, enabled: true };
      return rest;
    });
  const add = () => changePrinters((printers) => [...printers, newPrinter(printers.length + 1)]);

  const run = async (task: () => Promise<string>) => {
    setBusy(true);
    try {
      setReport(await whilePrinting(task));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section class="card settings" ref={form}>
      <h1>Paramètres d'impression</h1>

      <h2>Imprimantes</h2>
      <div id="printer-list" class="printer-list">
        {settings.printers.map((printer) => (
          <PrinterRow
            key={printer.id}
            printer={printer}
            alone={settings.printers.length === 1}
            busy={busy}
            onChange={(next) => changePrinter(printer.id, next)}
            onDefault={() => makeDefault(printer.id)}
            onRemove={() => remove(printer.id)}
            onTest={() =>
              run(async () => {
                const shown = current().printers.find((p) => p.id === printer.id) ?? printer;
                return (await testPrinter(env, shown)).report;
              })
            }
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
            onChange={(e) => change({ multiPrinter: e.currentTarget.checked })}
          />
          Imprimer sur toutes les imprimantes activées
        </label>
        <label>
          Format du ticket
          <select
            id="printer-format"
            value={settings.format}
            onChange={(e) => change({ format: e.currentTarget.value as PrinterFormat })}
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
            onChange={(e) => change({ copies: Number(e.currentTarget.value) })}
          >
            {Array.from({ length: maxCopies }, (_, i) => (
              <option value={String(i + 1)}>{i + 1}</option>
            ))}
          </select>
        </label>
      </div>

      <div class="actions">
        <button
          id="save-settings"
          type="button"
          onClick={() => {
            saveSettings(pageStorage(), current());
            setSettings(readSettings(pageStorage()));
            setSaved("Paramètres enregistrés");
          }}
        >
          Enregistrer
        </button>
        <button id="test-targets" type="button" class="secondary" disabled={busy} onClick={() => run(() => testTargets(env, current()))}>
          Tester les imprimantes cibles
        </button>
        <span id="save-report" class="saved">
          {saved}
        </span>
      </div>
      <PrintReport text={report} />
    </section>
  );
}

interface RowProps {
  printer: PrinterRecord;
  alone: boolean;
  busy: boolean;
  onChange(next: Partial<PrinterRecord>): void;
  onDefault(): void;
  onRemove(): void;
  onTest(): void;
}

function PrinterRow({ printer, alone, busy, onChange, onDefault, onRemove, onTest }: RowProps) {
  const kind = kindLabels[printer.printer_connection_type];
  const field = (name: string) => `printer-${printer.id}-${name}`;
  return (
    <div class="printer" data-printer-id={printer.id}>
      <label for={field("name")}>Nom</label>
      <input id={field("name")} name="name" type="text" value={printer.name} onInput={(e) => onChange({ name: e.currentTarget.value })}
        onChange={(e) => onChange({ name: e.currentTarget.value })} />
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
          onChange={(e) => onChange({ selected_printer_address: e.currentTarget.value })}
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
      </div>
    </div>
  );
}

/** The settings as the page's fields hold them; records keep their stored order. */
function readForm(root: HTMLElement, shown: PrinterSettings): PrinterSettings {
  const byId = new Map(shown.printers.map((p) => [p.id, p]));
  const printers: PrinterRecord[] = [];
  root.querySelectorAll<HTMLElement>("[data-printer-id]").forEach((row) => {
    const id = row.dataset.printerId ?? "";
    const known = byId.get(id);
    if (!known) return;
    const value = (name: string) => row.querySelector<HTMLInputElement | HTMLSelectElement>(`[name="${name}"]`)?.value;
    const checked = (name: string) => row.querySelector<HTMLInputElement>(`input[name="${name}"]`)?.checked;
    printers.push({
      ...known,
      name: value("name") ?? known.name,
      printer_connection_type: connectionKind(value("kind") ?? known.printer_connection_type),
      selected_printer_address: value("address") ?? known.selected_printer_address,
      enabled: checked("enabled") ?? known.enabled,
      isDefault: checked("default") ?? known.isDefault,
    });
  });
  if (printers.length === 0) return shown;
  const main = printers.findIndex((p) => p.isDefault);
  printers.forEach((p, i) => {
    p.isDefault = i === (main >= 0 ? main : 0);
    if (p.isDefault) p.enabled = true;
  });
  const select = (id: string) => root.querySelector<HTMLSelectElement>(`#${id}`)?.value;
  const format = select("printer-format");
  return {
    printers,
    multiPrinter: root.querySelector<HTMLInputElement>("#multi-printer")?.checked ?? shown.multiPrinter,
    format: formats.includes(format as PrinterFormat) ? (format as PrinterFormat) : shown.format,
    copies: Number(select("copy-count") ?? shown.copies) || shown.copies,
  };
}
