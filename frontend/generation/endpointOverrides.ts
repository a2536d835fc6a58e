// Test builds point outside addresses at the fake provider server; the shipped build compiles
// every branch here away and always answers the real address.

/** Browser-storage key the end-to-end harness writes before a cleared reload. */
export const TEST_ENDPOINTS_KEY = "corvalendix_test_endpoints";

declare global {
  // Written by the Vitest set-up file before any module under test loads.
  var __corvalendixFakeScope: { endpoints: Record<string, string> } | undefined;
}

function readStoredEndpoints(): Record<string, string> {
  let raw: string | null;
  try {
    raw = globalThis.localStorage?.getItem(TEST_ENDPOINTS_KEY) ?? null;
  } catch (e) {
    console.error("[endpoints] test endpoints unreadable:", e);
    return {};
  }
  if (raw === null) return {};
  try {
    const parsed: unknown = JSON.parse(raw);
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
      return Object.fromEntries(Object.entries(parsed).filter((e): e is [string, string] => typeof e[1] === "string"));
    }
    console.error("[endpoints] test endpoints are not an object:", raw);
  } catch (e) {
    console.error("[endpoints] test endpoints are not JSON:", e);
  }
  return {};
}

const overrides: Record<string, string> = __CORVALENDIX_TEST_BUILD__
  ? (globalThis.__corvalendixFakeScope?.endpoints ?? readStoredEndpoints())
  : {};

/** The path of the real address, kept so the fake sees the requests the real host would. */
function pathOf(url: string): string {
  // A relative fallback keeps its whole path too.
  const { pathname } = new URL(url, "http://relative.invalid");
  return pathname.replace(/\/+$/, "");
}

/**
 * The address to use for `name`: `fallback` (the real one) except in test builds with an
 * override, where the override's origin and family stand in for the real origin.
 */
export function overrideFor(name: string, fallback: string): string {
  if (!__CORVALENDIX_TEST_BUILD__) return fallback;
  const override = overrides[name];
  return override === undefined ? fallback : override + pathOf(fallback);
}
