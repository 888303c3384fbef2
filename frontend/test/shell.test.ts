import { describe, expect, it } from "vitest";
import { shellInvoke } from "../src/printing/shell";

describe("shell detection", () => {
  function recorder() {
    const calls: unknown[][] = [];
    return { calls, invoke: (...args: unknown[]) => (calls.push(args), Promise.resolve(null)) };
  }

  it("is a plain browser without either object", () => {
    expect(shellInvoke({})).toBeNull();
    expect(shellInvoke({ __SHELL__: {} })).toBeNull();
  });

  it("calls the low-level object with the command and the arguments only", async () => {
    const ipc = recorder();
    const api = recorder();
    const invoke = shellInvoke({ __SHELL_IPC__: ipc, __SHELL__: { core: api } })!;
    await invoke("list_printers", {});
    expect(ipc.calls).toEqual([["list_printers", {}]]);
    expect(api.calls).toEqual([]);
  });

  it("uses the global API's call when only that object is there", async () => {
    const api = recorder();
    const invoke = shellInvoke({ __SHELL__: { core: api } })!;
    await invoke("print_document", { connexionType: "usb", printerAddress: "", payload: [] });
    expect(api.calls).toEqual([["print_document", { connexionType: "usb", printerAddress: "", payload: [] }]]);
  });
});
