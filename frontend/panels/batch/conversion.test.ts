// @vitest-environment node
// Node's own Blob: the asset store's records keep their blobs here, as they do in the page.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HistoryItem, HistoryUpdate } from "../../editor/types";
import { assetStore } from "../../media/assetStore";
import { ensureWindow } from "../../media/test-support";
import { fakeScope } from "../../test-fakes";
import { convertRemoteMedia } from "./conversion";

const BASE = fakeScope.endpoints.DEFAULT_BASE_URL;
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

beforeEach(async () => {
  ensureWindow();
  await fakeScope.clearRequests();
  for (const level of ["log", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
  await assetStore.clearAll();
});
afterEach(() => vi.restoreAllMocks());

/** The history as the frame holds it: one list behind an updater. */
function holder(initial: HistoryItem[]) {
  let list = initial;
  return {
    current: () => list,
    setHistory: (u: HistoryUpdate) => {
      list = typeof u === "function" ? u(list) : u;
    },
  };
}

describe("remote media conversion", () => {
  it("stores remote pictures under the link ids and keeps a result that finished meanwhile", async () => {
    await fakeScope.script({ family: "relay", method: "GET", path: "/slow.png", answers: [{ delayMs: 300, base64: PNG, headers: { "content-type": "image/png" } }] });
    const h = holder([
      { id: "a", type: "image", status: "completed", url: `${BASE}/slow.png` },
      { id: "b", type: "image", status: "pending" },
    ]);
    const run = convertRemoteMedia(h.current(), { ...h, isOpen: () => true });
    // The pending run finishes while the picture is being fetched.
    h.setHistory((cur) => cur.map((i) => (i.id === "b" ? { ...i, status: "completed", url: "https://cdn.example/b.png" } : i)));
    expect(await run).toBe("written");
    const [a, b] = h.current();
    expect(b).toMatchObject({ status: "completed", url: "https://cdn.example/b.png" });
    expect(a).toMatchObject({ _assetId: "a", url: expect.stringMatching(/^blob:/) });
    expect((await assetStore.getAssetRecord("a"))?.blob.size).toBeGreaterThan(0);
  });

  it("leaves the history alone when an item was deleted meanwhile, and addresses that fail as they are", async () => {
    await fakeScope.script({ family: "relay", method: "GET", path: "/gone.png", answers: [{ delayMs: 200, status: 404, text: "no" }] });
    const h = holder([{ id: "x", url: `${BASE}/gone.png` }, { id: "y", url: `${BASE}/gone.png` }]);
    const before = h.current();
    const run = convertRemoteMedia(before, { ...h, isOpen: () => true });
    h.setHistory((cur) => cur.filter((i) => i.id !== "y"));
    expect(await run).toBe("dropped");
    expect(h.current()).toEqual([before[0]]);
    expect(await assetStore.hasAsset("x")).toBe(false);
  });
});

