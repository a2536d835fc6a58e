// @vitest-environment node
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { removeFakeShell } from "../shell/fake-shell";
import { downloadWithFallback } from "./downloadWithFallback";
import { ensureWindow, installFakeDesktop, quietConsole } from "./test-support";

beforeEach(() => {
  ensureWindow();
  quietConsole();
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  removeFakeShell();
});

it("falls back to the page's fetch when the backend download fails", async () => {
  const desktop = installFakeDesktop(); // answers download_file_bypass_cors with an error
  vi.stubGlobal("fetch", vi.fn(async () => new Response("fetched")));
  expect(await (await downloadWithFallback("https://x.test/a.mp4")).text()).toBe("fetched");
  expect(desktop.calls("download_file_bypass_cors")).toEqual([{ url: "https://x.test/a.mp4" }]);
});

it("goes straight to fetch in a browser and aborts it after the time-out", async () => {
  vi.stubGlobal(
    "fetch",
    vi.fn(
      (_url: string, init: RequestInit) =>
        new Promise((_, reject) => init.signal!.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")))),
    ),
  );
  await expect(downloadWithFallback("https://x.test/slow.png", 30)).rejects.toMatchObject({ name: "AbortError" });
});

it("fails with the HTTP status", async () => {
  vi.stubGlobal("fetch", vi.fn(async () => new Response("", { status: 503, statusText: "Service Unavailable" })));
  await expect(downloadWithFallback("https://x.test/a.png")).rejects.toThrow("HTTP 503: Service Unavailable");
});
