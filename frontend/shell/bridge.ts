// The only module that touches the object the desktop shell injects at document start.

/** What a listener of the injected object receives for each delivered event. */
export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

/**
 * The injected `window.__CORVALENDIX__`; every promise it returns rejects with a plain string.
 * A command whose result is bytes resolves to a `Uint8Array`.
 */
export interface CorvalendixShell {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<() => Promise<void>>;
  unlisten(event: string, id: number): Promise<void>;
  emit(event: string, payload?: unknown): Promise<void>;
  readonly windowLabel: string;
}

declare global {
  interface Window {
    __CORVALENDIX__?: CorvalendixShell;
  }
}

export const SHELL_UNAVAILABLE = "桌面外壳不可用";

function shell(): CorvalendixShell | undefined {
  return typeof window === "undefined" ? undefined : window.__CORVALENDIX__;
}

export function isDesktop(): boolean {
  return shell() !== undefined;
}

/** Turns any rejection reason into a text that can be shown as it is. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message || reason.name;
  if (reason === null || reason === undefined) return "未知错误";
  if (typeof reason === "object") {
    const message = (reason as { message?: unknown }).message;
    if (typeof message === "string") return message;
    try {
      return JSON.stringify(reason);
    } catch {
      // Cyclic or otherwise unserialisable: fall through to the plain conversion.
    }
  }
  return String(reason);
}

/** The bytes of a byte result: a `Uint8Array` as the bridge hands it, or a list of numbers. */
export function asBytes(value: unknown): Uint8Array<ArrayBuffer> | null {
  // The bridge's arrays view a buffer of their own, never a shared one.
  if (value instanceof Uint8Array && value.buffer instanceof ArrayBuffer) return value as Uint8Array<ArrayBuffer>;
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  return null;
}

/** Calls a backend command; rejects with a string, also outside the desktop shell. */
export async function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const s = shell();
  if (!s) throw `${SHELL_UNAVAILABLE}: ${cmd}`;
  try {
    return (await s.invoke(cmd, args)) as T;
  } catch (reason) {
    throw errorText(reason);
  }
}

/**
 * Subscribes to a shell event and resolves to its unsubscribe function.
 * Outside the desktop shell no event can arrive, so the subscription is a no-op.
 */
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const s = shell();
  if (!s) return () => {};
  let unlisten: () => Promise<void>;
  try {
    unlisten = await s.listen(event, (e) => handler(e.payload as T));
  } catch (reason) {
    throw errorText(reason);
  }
  return () => {
    unlisten().catch((reason: unknown) => {
      console.error(`[shell] unlisten of ${event} failed:`, errorText(reason));
    });
  };
}

/** Sends an event to every listening page; with no shell there is nobody to hear it. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  const s = shell();
  if (!s) return;
  try {
    await s.emit(event, payload);
  } catch (reason) {
    throw errorText(reason);
  }
}

/** The label of the window this page runs in, or null outside the desktop shell. */
export function currentWindowLabel(): string | null {
  return shell()?.windowLabel ?? null;
}
