// A page's printing surroundings without a page: storage, dialogs, print and the shell's call.
import type { PrintEnv } from "../src/printing/printer";
import type { KeyValueStore } from "../src/printing/settings";

export class MemoryStore implements KeyValueStore {
  readonly items = new Map<string, string>();
  constructor(seed: Record<string, string> = {}) {
    for (const [k, v] of Object.entries(seed)) this.items.set(k, v);
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

export interface Call {
  command: string;
  args: Record<string, unknown>;
  /** How many arguments invoke was given. */
  arity: number;
  resolve(value?: unknown): void;
  reject(reason: unknown): void;
}

/** A shell whose answers the test gives by hand, call by call, or right away by `answer`. */
export class FakeShell {
  readonly calls: Call[] = [];
  answer?: (call: Call) => void;

  readonly invoke = (...given: unknown[]): Promise<unknown> =>
    new Promise((resolve, reject) => {
      const call: Call = {
        command: given[0] as string,
        args: given[1] as Record<string, unknown>,
        arity: given.length,
        resolve,
        reject,
      };
      this.calls.push(call);
      this.answer?.(call);
    });

  printCalls() {
    return this.calls.filter((c) => c.command === "print_document");
  }
}

export const samplePrinters = [
  { name: "Bluetooth Printer (COM3)", address: "COM3" },
  { name: "Network Printer", address: "192.168.1.100:9100" },
];

export function fakeEnv(options: { shell?: FakeShell | null; store?: MemoryStore; replies?: (string | null)[] } = {}) {
  const shell = options.shell === undefined ? new FakeShell() : options.shell;
  const replies = [...(options.replies ?? [])];
  const record = {
    prompts: [] as string[],
    prints: 0,
    opened: [] as string[],
    logs: [] as unknown[][],
  };
  const env: PrintEnv = {
    invoke: () => shell?.invoke ?? null,
    storage: options.store ?? new MemoryStore(),
    prompt(message) {
      record.prompts.push(message);
      return replies.length > 0 ? replies.shift()! : null;
    },
    print() {
      record.prints++;
    },
    openHtml(html) {
      record.opened.push(html);
    },
    log: (...args) => record.logs.push(args),
  };
  return { env, shell, record };
}
