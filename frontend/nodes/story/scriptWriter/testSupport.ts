// Helpers for the script writer's tests: a fixed clock with counted ids, and storage in memory.
import type { ScriptEnv } from "./projectStore";

export function testEnv(start = 1000): ScriptEnv & { tick(): void } {
  let now = start;
  let n = 0;
  return { now: () => now, newId: () => `id${++n}`, tick: () => void (now += 10) };
}

export class MemoryStorage implements Storage {
  items = new Map<string, string>();
  /** Every write throws, as a full or refused storage does. */
  failWrites = false;
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(i: number) {
    return [...this.items.keys()][i] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    if (this.failWrites) throw new DOMException("quota", "QuotaExceededError");
    this.items.set(key, value);
  }
}
