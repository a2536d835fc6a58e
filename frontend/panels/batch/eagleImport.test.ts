// @vitest-environment node
// The Eagle import against the fake Eagle on loopback, reached as a browser page reaches it.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeEagle, type FakeEagle } from "../../../e2e/fakes/providers.mjs";
import type { HistoryItem } from "../../editor/types";
import { ensureWindow } from "../../media/test-support";

let eagle: FakeEagle;
let closedPort: number;
beforeAll(async () => {
  ensureWindow();
  eagle = await startFakeEagle({ ports: [0] });
  const s = createServer();
  await new Promise<void>((r) => s.listen(0, "127.0.0.1", r));
  closedPort = (s.address() as AddressInfo).port;
  await new Promise((r) => s.close(r));
});
afterAll(() => eagle.close());
beforeEach(() => {
  for (const level of ["log", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});

/** The import module with Eagle at `base` (the addresses are read when the modules load). */
async function importerAt(base: string) {
  const endpoints = globalThis.__corvalendixFakeScope!.endpoints as Record<string, string>;
  endpoints.EAGLE_BASE_URL = base;
  endpoints.EAGLE_FALLBACK_BASE_URL = base;
  vi.resetModules();
  return import("./eagleImport");
}

const mj: HistoryItem = { id: "mj7", type: "image", prompt: " 四宫格 ", mjImages: ["https://cdn.example/0.png", "https://cdn.example/1.png", "https://cdn.example/2.png", "https://cdn.example/3.png"] };

describe("Eagle import", () => {
  it("sends nothing and says so while Eagle is closed", async () => {
    const { importToEagle, EAGLE_CLOSED } = await importerAt(`http://127.0.0.1:${closedPort}`);
    const toasts = { success: vi.fn(), error: vi.fn() };
    const before = eagle.added.length;
    await importToEagle([mj], new Set(), toasts);
    expect(toasts.error).toHaveBeenCalledWith(EAGLE_CLOSED);
    expect(eagle.added.length).toBe(before);
  });

  it("names the four pictures of an MJ item -1 to -4, with the trimmed prompt", async () => {
    const { importToEagle } = await importerAt(eagle.origins[0]!);
    const toasts = { success: vi.fn(), error: vi.fn() };
    await importToEagle([mj, { id: "t", type: "text" }], new Set(), toasts);
    expect(toasts.success).toHaveBeenCalledWith("已导入 4 个素材到 Eagle");
    const items = (eagle.added.at(-1) as { items: Array<{ url: string; name: string; annotation?: string }> }).items;
    expect(items.map((i) => i.name)).toEqual(["Generated-mj7-1.png", "Generated-mj7-2.png", "Generated-mj7-3.png", "Generated-mj7-4.png"]);
    // Each name carries its own picture, not the selected one four times.
    expect(items.map((i) => i.url)).toEqual(mj.mjImages);
    expect(items.every((i) => i.annotation === "四宫格")).toBe(true);
  });

  it("with a selection of nothing importable asks for pictures or videos", async () => {
    const { importToEagle, NOTHING_SELECTED_TO_IMPORT } = await importerAt(eagle.origins[0]!);
    const toasts = { success: vi.fn(), error: vi.fn() };
    await importToEagle([mj, { id: "t", type: "text" }], new Set(["t"]), toasts);
    expect(toasts.error).toHaveBeenCalledWith(NOTHING_SELECTED_TO_IMPORT);
  });
});
