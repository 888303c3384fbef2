import { useEffect, useMemo, useState } from "preact/hooks";
import { browserEnv, pageStorage } from "../printing/browser_env";
import { printReceipt } from "../printing/printer";
import { qrMatrix, quietZone } from "../printing/qr";
import { readSettings, type PrinterSettings } from "../printing/settings";
import { receiptJob } from "../receipt";
import { qrMarkUrl, receiptImages } from "../receipt_images";
import { basePath } from "../router";
import { lineTotal, money, paymentModeLabels, sampleSale, totals, type Sale } from "../sale";
import { creditLine } from "../receipt";
import { usePrintAction } from "./print_action";
import { PrintReport } from "./print_report";

export function SampleInvoicePage({ search }: { search: string }) {
  const env = useMemo(() => browserEnv(), []);
  const [settings] = useState<PrinterSettings>(() => readSettings(pageStorage()));
  const action = usePrintAction();

  const print = () =>
    action.run("invoice", async () => {
      const current = readSettings(pageStorage());
      const outcome = await printReceipt(env, {
        settings: current,
        buildJob: async () => receiptJob(sampleSale, current.format, await receiptImages(sampleSale, current.format)),
        printHtml: async () => {
          await imagesLoaded();
          env.print();
        },
      });
      return outcome.report;
    });

  useEffect(() => {
    if (new URLSearchParams(search).get("print") !== "true") return;
    // Once: a reload of the page afterwards does not print again. The route stays the same,
    // so the address changes without a new render.
    history.replaceState(history.state, "", `${basePath}/invoices/sample`);
    print();
  }, [search]);

  const copies = Array.from({ length: settings.copies }, (_, i) => i);
  return (
    <section class="invoice-page">
      <div class="toolbar no-print">
        <h1>Facture {sampleSale.number}</h1>
        <div class="toolbar-actions">
          <PrintReport text={action.report?.text ?? ""} />
          <button id="print-invoice" type="button" disabled={action.busy} onClick={print}>
            Imprimer
          </button>
        </div>
      </div>
      {copies.map((copy) => (
        <Receipt key={copy} sale={sampleSale} format={settings.format} extraCopy={copy > 0} />
      ))}
    </section>
  );
}

/** The page's images, loaded or failed, so that the printed receipt carries them. */
async function imagesLoaded(): Promise<void> {
  await Promise.all([...document.images].map((image) => image.decode().catch(() => undefined)));
}

function Receipt({ sale, format, extraCopy }: { sale: Sale; format: string; extraCopy: boolean }) {
  const sum = totals(sale);
  return (
    <article class={`receipt receipt-${format}${extraCopy ? " print-only" : ""}`}>
      <header class="receipt-shop">
        {sale.shop.logo && <img class="receipt-logo" src={sale.shop.logo} alt={sale.shop.name} />}
        <h2>{sale.shop.name}</h2>
        <p>{sale.shop.address}</p>
        <p>{sale.shop.phone}</p>
      </header>
      <dl class="receipt-meta">
        <dt>Facture</dt>
        <dd>{sale.number}</dd>
        <dt>Date</dt>
        <dd>{sale.date}</dd>
        <dt>Paiement</dt>
        <dd>{paymentModeLabels[sale.paymentMode]}</dd>
        <dt>Vendeur</dt>
        <dd>{sale.seller}</dd>
        <dt>Client</dt>
        <dd>{sale.client}</dd>
      </dl>
      <ul class="receipt-lines">
        {sale.lines.map((line) => (
          <li>
            <span class="line-name">{line.name}</span>
            <span class="line-quantity">
              {line.quantity} × {money(line.unitPrice)}
            </span>
            <span class="line-total">{money(lineTotal(line))}</span>
          </li>
        ))}
      </ul>
      <dl class="receipt-totals">
        <dt>Sous-total</dt>
        <dd>{money(sum.subtotal)}</dd>
        {sale.discount > 0 && (
          <>
            <dt>Remise</dt>
            <dd>{money(-sale.discount)}</dd>
          </>
        )}
        <dt class="grand">Total</dt>
        <dd class="grand">{money(sum.total)}</dd>
        {sale.paymentMode === "cash" && (
          <>
            <dt>Reçu</dt>
            <dd>{money(sale.received)}</dd>
            <dt>Rendu</dt>
            <dd>{money(sum.change)}</dd>
          </>
        )}
      </dl>
      {sale.paymentMode === "cash" && <PaymentQr text={sale.paymentCode} />}
      <footer class="receipt-footer">
        <p class="slogan">{sale.shop.slogan}</p>
        <p class="credit">{creditLine}</p>
      </footer>
    </article>
  );
}

/** The payment code as SVG squares, with the black mark on a white square in the middle. */
function PaymentQr({ text }: { text: string }) {
  const matrix = useMemo(() => qrMatrix(text), [text]);
  const span = matrix.size + 2 * quietZone;
  let path = "";
  for (let y = 0; y < matrix.size; y++) {
    for (let x = 0; x < matrix.size; x++) {
      if (matrix.modules[y * matrix.size + x]) path += `M${x + quietZone} ${y + quietZone}h1v1h-1z`;
    }
  }
  const mark = span * 0.22;
  const pad = span / 60;
  const at = (span - mark) / 2;
  return (
    <figure class="receipt-qr">
      <svg viewBox={`0 0 ${span} ${span}`} role="img" aria-label="Code QR de paiement" shape-rendering="crispEdges">
        <rect width={span} height={span} fill="#fff" />
        <path d={path} fill="#000" />
        <rect x={at - pad} y={at - pad} width={mark + 2 * pad} height={mark + 2 * pad} fill="#fff" />
        <image href={qrMarkUrl} x={at} y={at} width={mark} height={mark} />
      </svg>
      <figcaption>Scannez pour payer</figcaption>
    </figure>
  );
}
