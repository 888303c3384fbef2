/**
 * The outcome of a print or a test, one at a time, shown beside the button that started it:
 * where the user is looking when the answer comes.
 */
export function PrintReport({ text }: { text: string }) {
  return (
    <p id="print-report" class="print-report no-print" role="status" aria-live="polite">
      {text}
    </p>
  );
}
