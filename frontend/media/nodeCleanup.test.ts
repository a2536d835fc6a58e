// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ensureWindow, freshIndexedDb, quietConsole } from "./test-support";

let c: typeof import("./nodeCleanup");
let revoked: string[];

beforeEach(async () => {
  ensureWindow();
  quietConsole();
  freshIndexedDb();
  vi.resetModules();
  c = await import("./nodeCleanup");
  revoked = [];
  const real = URL.revokeObjectURL.bind(URL);
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((url: string) => {
    revoked.push(url);
    real(url);
  });
});
afterEach(() => {
  vi.restoreAllMocks();
});

const url = (name: string): string => URL.createObjectURL(new Blob([name]));

describe("a node's blob URLs", () => {
  it("are read from every media field, each once, blob URLs only", () => {
    const [a, b, d, e, f, g, h] = ["a", "b", "d", "e", "f", "g", "h"].map(url);
    const node = {
      id: "n",
      content: a,
      settings: { _blobUrl: a, other: url("not a media field") },
      previewMjImages: [b, "https://x.test/1.png"],
      selectedPreviewImage: d,
      selectedKeyframes: [{ url: e }, null],
      frames: [{ url: f }],
      shots: [{ image_url: g, video_url: h }, { image_url: "data:image/png;base64,AA==" }],
    };
    expect(c.nodeBlobUrls(node).map((u) => u.url)).toEqual([a, b, d, e, f, g, h]);
  });
});

describe("cleanupNodeSafe", () => {
  it("revokes only the URLs no other node still shows", () => {
    const shared = url("shared");
    const own = url("own");
    const gone = { id: "n1", type: "input-image", content: shared, settings: { _blobUrl: own } };
    const other = { id: "n2", type: "preview", content: "", settings: {}, previewMjImages: [shared] };
    const keep = c.blobUrlsStillInUse([gone, other], new Set(["n1"]));
    expect(c.cleanupNodeSafe(gone, keep)).toEqual({ released: 1, skipped: 1 });
    expect(revoked).toEqual([own]);
  });

  it("never revokes what the history or an undo snapshot still holds", () => {
    const inHistory = url("history");
    const inSnapshot = url("snapshot");
    const free = url("free");
    const history = [{ id: "h1", url: inHistory }];
    const snapshots = [{ nodes: [{ id: "n1", settings: { nested: { deep: [inSnapshot] } } }] }];
    const unregister = c.registerBlobUrlHolder(() => [history, snapshots]);
    const node = { id: "n1", content: inHistory, settings: { _blobUrl: inSnapshot }, frames: [{ url: free }] };
    expect(c.cleanupNodeSafe(node)).toEqual({ released: 1, skipped: 2 });
    expect(c.cleanupNode({ ...node, frames: [] })).toBe(0);
    expect(revoked).toEqual([free]);
    unregister();
    c.cleanupNodes([node]);
    expect(revoked.slice(1)).toEqual([inHistory, inSnapshot, free]);
  });

  it("revokes nothing when a holder cannot tell what it holds", () => {
    c.registerBlobUrlHolder(() => {
      throw new Error("snapshots unavailable");
    });
    expect(c.cleanupNode({ id: "n", content: url("x") })).toBe(0);
    expect(revoked).toEqual([]);
  });
});

describe("revoking a URL the asset store handed out", () => {
  it("makes the store hand out a new, live URL", async () => {
    const { assetStore } = await import("./assetStore");
    await assetStore.saveBlobAsset("a1", new Blob(["picture"], { type: "image/png" }), "https://x.test/a.png");
    const first = (await assetStore.getAssetUrl("a1"))!;
    expect(await assetStore.getAssetUrl("a1")).toBe(first);
    c.cleanupNodeById([{ id: "n", content: first }], "n");
    const second = (await assetStore.getAssetUrl("a1"))!;
    expect(second).not.toBe(first);
    expect(await (await fetch(second)).text()).toBe("picture");
    await expect(fetch(first)).rejects.toThrow();
  });
});
