// A stand-in for the injected object, for tests only: it keeps listeners the way the real
// script does and answers invoke through a function the test supplies.
import type { CorvalendixShell, ShellEvent } from "./bridge";

export type FakeAnswer = (cmd: string, args: Record<string, unknown> | undefined) => unknown;

export interface FakeShell extends CorvalendixShell {
  readonly calls: Array<{ cmd: string; args: Record<string, unknown> | undefined }>;
  /** Delivers an event to the page as the shell would. */
  deliver(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

export function installFakeShell(answer: FakeAnswer, windowLabel = "main"): FakeShell {
  const listeners = new Map<string, Map<number, (e: ShellEvent) => void>>();
  let nextId = 1;
  const calls: FakeShell["calls"] = [];

  const unlisten = async (event: string, id: number): Promise<void> => {
    listeners.get(event)?.delete(id);
  };

  const fake: FakeShell = {
    calls,
    windowLabel,
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      return answer(cmd, args);
    },
    async listen(event, handler) {
      const table = listeners.get(event) ?? new Map<number, (e: ShellEvent) => void>();
      listeners.set(event, table);
      const id = nextId++;
      table.set(id, handler);
      return () => unlisten(event, id);
    },
    unlisten,
    async emit(event, payload) {
      calls.push({ cmd: "plugin:event|emit", args: { event, payload: payload ?? null } });
    },
    deliver(event, payload) {
      for (const [id, handler] of listeners.get(event) ?? []) handler({ event, id, payload });
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
  };
  window.__CORVALENDIX__ = fake;
  return fake;
}

export function removeFakeShell(): void {
  delete window.__CORVALENDIX__;
}
