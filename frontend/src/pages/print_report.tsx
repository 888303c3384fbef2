/** Where the outcome of a print or a test is shown, one at a time. */
export function PrintReport({ text }: { text: string }) {
  return (
    <p id="print-report" class="print-report no-print" role="status" aria-live="polite">
      {text}
    </p>
  );
}
