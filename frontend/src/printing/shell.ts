// The desktop shell, when the page runs inside it.

export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

interface ShellIpc {
  invoke(command: string, args?: unknown, options?: unknown): Promise<unknown>;
}
interface ShellApi {
  core?: { invoke?(command: string, args?: unknown, options?: unknown): Promise<unknown> };
}

declare global {
  interface Window {
    __SHELL_IPC__?: ShellIpc;
    __SHELL__?: ShellApi;
  }
}

/**
 * The shell's low-level call, or null in a plain browser. Either injected object means
 * the shell; calls always go with a command and its arguments only.
 */
export function shellInvoke(win: Pick<Window, "__SHELL_IPC__" | "__SHELL__"> = window): Invoke | null {
  const ipc = win.__SHELL_IPC__;
  if (ipc && typeof ipc.invoke === "function") return (command, args) => ipc.invoke(command, args);
  const core = win.__SHELL__?.core;
  if (core && typeof core.invoke === "function") return (command, args) => core.invoke!(command, args);
  return null;
}
