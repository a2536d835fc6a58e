// @vitest-environment node
// Results sent from the preview and history menus to the canvas: where the nodes go and that their
// media come back from the asset store after a reload (a fresh store over the same database).
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../canvas/types";
import { createEditorStore, type EditorStore } from "../../editor/store";
import type { HistoryItem } from "../../editor/types";
import { reply, startServer, type TestServer } from "../../media/test-http";
import { ensureWindow, quietConsole } from "../../media/test-support";

let pictures: TestServer;
let store: EditorStore;
let assets: typeof import("../../media/assetStore");
let history: typeof import("./historyActions");
let preview: typeof import("./previewActions");
let secure: (url: string) => Promise<{ content: string; assetId: string | null }>;

beforeAll(async () => {
  pictures = await startServer((hit, res) => (hit.url.startsWith("/gone") ? reply(res, 404) : reply(res, 200, Buffer.from(`bytes of ${hit.url}`), "image/png")));
});
afterAll(() => pictures.close());
beforeEach(async () => {
  ensureWindow();
  quietConsole();
  pictures.hits.length = 0;
  vi.resetModules();
  assets = await import("../../media/assetStore");
  history = await import("./historyActions");
  preview = await import("./previewActions");
  const placement = await import("../../frame/placementActions");
  const { fetchBlob } = await import("../../media/mediaFetch");
  secure = (url) => placement.secureNewAddress(url, assets.assetStore, fetchBlob);
  store = createEditorStore({ storage: null });
});
afterEach(() => vi.restoreAllMocks());

const deps = () => ({ getNodes: () => store.getState().nodes, setNodes: store.getState().setNodes, generateId: () => `n${store.getState().nodes.length}`, secureMediaAddress: secure });

/** The bytes behind a node's asset id, read by a store that never saw them in memory. */
async function afterReload(node: NodeRecord): Promise<string | null> {
  const id = node.settings._assetId;
  if (typeof id !== "string") return null;
  vi.resetModules();
  const fresh = (await import("../../media/assetStore")).assetStore;
  await fresh.init();
  return (await fresh.getAssetBlob(id))?.text() ?? null;
}

describe("history results to the canvas", () => {
  const view = { x: -100, y: 0, zoom: 1 };
  const canvas = { width: 800, height: 600 };

  it("puts a picture in a 260×260 node at the middle of the view plus 50, kept for a reload", async () => {
    const item: HistoryItem = { id: "h1", type: "image", url: `${pictures.url}/cat.png` };
    const made = await history.historyToCanvas(item, view, canvas, deps());
    expect(made).toMatchObject({ type: "input-image", x: 550, y: 350, width: 260, height: 260 });
    expect(made!.content).toMatch(/^blob:/);
    expect(await afterReload(made!)).toBe("bytes of /cat.png");
  });

  it("puts a video in a 360×420 video input node", async () => {
    const made = await history.historyToCanvas({ id: "v1", type: "video", url: `${pictures.url}/clip.mp4` }, view, canvas, deps());
    expect(made).toMatchObject({ type: "video-input", width: 360, height: 420 });
  });

  it("falls back to the item's stored asset when its address is gone", async () => {
    await assets.assetStore.init();
    await assets.assetStore.saveBlobAsset("h2", new Blob(["kept"], { type: "image/png" }), "");
    const made = await history.historyToCanvas({ id: "h2", type: "image", url: `${pictures.url}/gone.png` }, view, canvas, deps());
    expect(made!.settings._assetId).toBe("h2");
    expect(await afterReload(made!)).toBe("kept");
  });
});

describe("preview results to the canvas", () => {
  const source: NodeRecord = {
    id: "p", type: "preview", x: 0, y: 0, width: 400, height: 300, content: "", prompt: "", nodeName: "预览", settings: {}, _previewMjAssetIds: ["a0", "a1", "a2", "a3"],
  };

  it("lays four selected results out in two columns, each on its own stored asset", async () => {
    await assets.assetStore.init();
    for (const id of source._previewMjAssetIds!) await assets.assetStore.saveBlobAsset(id, new Blob([id], { type: "image/png" }), "");
    const urls = [0, 1, 2, 3].map((i) => `${pictures.url}/r${i}.png`);
    const made = await preview.previewToCanvas({ url: urls[0]!, type: "image", selectedUrls: urls, selectedIndices: [0, 1, 2, 3] }, source, deps());
    expect(made.map((n) => [n.x, n.y, n.width, n.height, n.settings._assetId])).toEqual([
      [420, 0, 320, 280, "a0"],
      [840, 0, 320, 280, "a1"],
      [420, 380, 320, 280, "a2"],
      [840, 380, 320, 280, "a3"],
    ]);
    expect(pictures.hits).toEqual([]);
  });

  it("keeps a result without an asset id under a new one", async () => {
    const url = `${pictures.url}/single.png`;
    const [made] = await preview.previewToCanvas({ url, type: "image" }, { ...source, _previewMjAssetIds: [] }, deps());
    expect(made!.settings._assetId).toMatch(/^local_/);
    expect(await afterReload(made!)).toBe("bytes of /single.png");
  });

  it("takes an audio data URL's kind from its MIME prefix", async () => {
    const url = `data:audio/mpeg;base64,${Buffer.from("video").toString("base64")}`;
    const [made] = await preview.previewToCanvas({ url, type: "audio" }, { ...source, _previewMjAssetIds: [] }, deps());
    expect(made!.settings.mediaType).toBe("audio");
  });
});
