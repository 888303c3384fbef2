import { useEffect, useRef, useState } from "preact/hooks";
import { whilePrinting } from "../printing/browser_env";

/**
 * How long a print or test button stays quiet after its job has settled. A double click's
 * second click follows the first within the system's double-click time (400 ms in GTK,
 * 500 ms in Windows by default), and a job to a near printer can be over before it comes:
 * counted from the end of the job, 500 ms swallows that click, while a print the user
 * means to make again, after reading the report, goes out.
 */
export const quietAfterJobMs = 500;

/** The outcome of the last print or test, and the button it belongs to. */
export interface PrintReportAt {
  /** Which button started it; the page shows the report beside that button. */
  source: string;
  /** Empty while it runs. */
  text: string;
}

export interface PrintAction {
  /** A job runs, or has just settled: its buttons take no activation. */
  busy: boolean;
  report: PrintReportAt | null;
  /** Starts the job unless one runs or has just settled; the job resolves with its report. */
  run(source: string, job: () => Promise<string>): void;
}

/**
 * One print or test at a time for a page. The lock is taken at the activation itself, not at
 * the next render, so that a second click dispatched before the page is drawn again finds
 * it too.
 */
export function usePrintAction(): PrintAction {
  const locked = useRef(false);
  const quiet = useRef<ReturnType<typeof setTimeout>>();
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<PrintReportAt | null>(null);

  useEffect(() => () => clearTimeout(quiet.current), []);

  const run = (source: string, job: () => Promise<string>) => {
    if (locked.current) return;
    locked.current = true;
    setBusy(true);
    setReport({ source, text: "" });
    // The report is set before the page says "done", so its drawing comes first for
    // whoever waits for that.
    whilePrinting(async () => setReport({ source, text: await job() }))
      .catch((error: unknown) => console.error(error))
      .finally(() => {
        quiet.current = setTimeout(() => {
          locked.current = false;
          setBusy(false);
        }, quietAfterJobMs);
      });
  };

  return { busy, report, run };
}
