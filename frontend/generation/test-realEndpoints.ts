// The shipped addresses, for tests: under Vitest every overridable name points at this file's
// fake scope, so a fresh copy of the module is loaded with no overrides in force.
import { vi } from "vitest";

export async function loadRealEndpoints(): Promise<typeof import("./endpoints")> {
  const scope = globalThis.__corvalendixFakeScope;
  globalThis.__corvalendixFakeScope = { endpoints: {} };
  vi.resetModules();
  try {
    return await import("./endpoints");
  } finally {
    globalThis.__corvalendixFakeScope = scope;
    vi.resetModules();
  }
}
