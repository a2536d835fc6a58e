import { beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../common/records";
import type { CacheManifest } from "../media/localCacheManager";
import {
  blankChatAttachments,
  cacheFilePath,
  candidateAssetIds,
  categorizeByType,
  filterAssets,
  payloadPieces,
  rewriteHistoryItem,
  rewriteNode,
  selectExported,
  type AssetRecord,
  type AssetsFilter,
  type ExportSnapshot,
} from "./containerPayload";

beforeEach(() => {
  vi.restoreAllMocks();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

const node = (id: string, over: Record<string, unknown> = {}): NodeRecord =>
  ({ id, type: "input-image", x: 0, y: 0, width: 10, height: 10, content: "", prompt: "", settings: {}, nodeName: id, ...over }) as NodeRecord;

const manifest = (entries: Record<string, { mimeType?: string; remoteUrl?: string }>): CacheManifest => ({
  version: "1.0",
  createdAt: "",
  updatedAt: "",
  assets: Object.fromEntries(Object.entries(entries).map(([id, e]) => [id, { fileName: `images/${id}.png`, mimeType: e.mimeType ?? "image/png", size: 1, cachedAt: 0, remoteUrl: e.remoteUrl }])),
});

const assets = (...ids: Array<[string, AssetRecord["assetType"]] | string>) =>
  new Map(ids.map((x) => (typeof x === "string" ? [x, "image"] : x)).map(([id, type]) => [id!, { id: id!, data: "data:x;base64,", assetType: type!, filename: id! } as AssetRecord]));

describe("node rewriting", () => {
  const empty = manifest({});
  it.each<[string, NodeRecord, Map<string, AssetRecord>, AssetsFilter, Record<string, unknown>]>([
    ["content and its cache preview travel", node("n", { content: "blob:x", _contentAssetId: "abc" }), assets("abc", ["preview_abc", "thumbnail"]), "all", { content: "@asset:abc", thumbnailUrl: "@asset:preview_abc" }],
    ["without a preview the thumbnail names the content", node("n", { content: "blob:x", _contentAssetId: "abc", thumbnailUrl: "blob:t" }), assets("abc"), "all", { content: "@asset:abc", thumbnailUrl: "@asset:abc" }],
    ["a remote URL stays, a local thumbnail without an asset is blanked", node("n", { content: "https://cdn.test/a.png", thumbnailUrl: "data:image/png;base64,AA" }), assets(["preview_r", "thumbnail"]), "all", { content: "https://cdn.test/a.png", thumbnailUrl: "" }],
    ["an unreadable asset is blanked", node("n", { content: "data:image/png;base64,AA", _contentAssetId: "gone" }), assets(), "all", { content: "" }],
    ["content_ref without an id is kept", node("n", { content: "content_ref:c1" }), assets(), "all", { content: "content_ref:c1" }],
    ["\"none\" empties even text content", node("n", { type: "text-node", content: "hello", thumbnailUrl: "https://x.test/t.png", previewMjImages: ["https://x.test/a"] }), assets(), "none", { content: "", thumbnailUrl: "", previewMjImages: [] }],
    [
      "preview grid and selection by position",
      node("p", { type: "preview", previewMjImages: ["blob:a", "blob:b"], _previewMjAssetIds: ["g1", "missing"], selectedPreviewImage: "blob:a", _selectedImageAssetId: "g1" }),
      assets("g1"),
      "all",
      { previewMjImages: ["@asset:g1", ""], selectedPreviewImage: "@asset:g1" },
    ],
  ])("%s", (_name, input, e, filter, expected) => {
    const out = rewriteNode(input, e, empty, filter);
    expect(out).toMatchObject(expected);
    expect(input.content).not.toBe("@asset:never"); // the input is not touched
  });

  it("lists the media it had to blank and leaves the input alone", () => {
    const input = node("s", { type: "storyboard-node", frames: [{ url: "blob:f" }], settings: { shots: [{ image_url: "data:a", image_urls: ["blob:1", "https://x.test/2"] }] } });
    const blanked: string[] = [];
    const out = rewriteNode(input, assets(), manifest({}), "all", blanked);
    expect(blanked).toEqual(["frames[0].url", "settings.shots[0].image_url", "settings.shots[0].image_urls[0]"]);
    expect((out.settings as { shots: unknown[] }).shots[0]).toEqual({ image_url: "", image_urls: ["", "https://x.test/2"] });
    expect((input.settings.shots as Array<{ image_url: string }>)[0]!.image_url).toBe("data:a");
  });
});

describe("history rewriting", () => {
  it("references by _assetId (else the id), its preview, and blanks the rest", () => {
    const e = assets("h1", ["preview_h1", "thumbnail"]);
    expect(rewriteHistoryItem({ id: "h1_x", _assetId: "h1", url: "blob:u", thumbnailUrl: "blob:t", audioUrl: "blob:a", mjImages: ["blob:m"] }, e)).toMatchObject({
      url: "@asset:h1",
      thumbnailUrl: "@asset:preview_h1",
      audioUrl: "",
      mjImages: [""],
    });
    expect(rewriteHistoryItem({ id: "h1", url: "https://r.test/x" }, e).url).toBe("@asset:h1");
  });
});

describe("candidates, filters and paths", () => {
  it("collects ids in order with preview companions and manifest matches of remote URLs", () => {
    const m = manifest({ r1: { remoteUrl: "https://cdn.test/a.png" }, r2: { remoteUrl: "https://cdn.test/a.png" }, hv: { remoteUrl: "https://cdn.test/h.mp4" } });
    const nodes = [node("a", { _contentAssetId: "c1", _thumbnailAssetId: "thumb_c1" }), node("b", { content: "https://cdn.test/a.png" })];
    const history = [{ id: "h", url: "https://cdn.test/h.mp4", _audioAssetId: "au" }];
    expect(candidateAssetIds(nodes, history, m, false)).toEqual(["c1", "thumb_c1", "r2", "au", "hv", "preview_c1", "preview_r2", "preview_hv"]);
    expect(candidateAssetIds(nodes, history, m, true)).toEqual(["c1", "thumb_c1", "r2", "preview_c1", "preview_r2"]);
  });

  it("\"images-only\" keeps thumbnails of videos and drops videos and audio", () => {
    const all = assets(["v", "video"], ["preview_v", "thumbnail"], ["a", "audio"], ["i", "image"]);
    expect([...filterAssets(all, "images-only").keys()]).toEqual(["preview_v", "i"]);
    expect(filterAssets(all, "none").size).toBe(0);
  });

  it.each([
    ["/cache/", "images/a.png", "/cache/images/a.png"],
    ["/cache", "/abs/b.png", "/abs/b.png"],
    ["C:\\cache\\", "images\\c.png", "C:/cache/images/c.png"],
    ["/cache//", "//x.png", "//x.png"],
    ["/cache", "sub//d.png", "/cache/sub/d.png"],
  ])("cache file of %s + %s", (dir, file, expected) => expect(cacheFilePath(dir, file)).toBe(expected));
});

describe("selection and categorization", () => {
  const snapshot = (selected: string[]): ExportSnapshot => ({
    nodes: ["1", "2", "3", "4", "5"].map((id, i) => node(id, { type: i % 2 ? "text-node" : "input-image" })),
    connections: [
      { id: "c12", from: "1", to: "2" },
      { id: "c13", from: "1", to: "3" },
      { id: "c34", from: "3", to: "4" },
    ],
    groups: [{ id: "g", name: "g", color: "", nodeIds: ["1", "2", "3", "4", "5"], createdAt: 0, updatedAt: 0 }, { id: "other", name: "", color: "", nodeIds: ["9"], createdAt: 0, updatedAt: 0 }],
    canvasTextBoxes: [],
    canvasDoodleStrokes: [],
    history: [],
    chatSessions: [],
    selectedNodeIds: new Set(selected),
  });

  it("two selected nodes of a group of five take the whole group and only their own connections", () => {
    const s = selectExported(snapshot(["1", "3"]), true);
    expect(s.nodes.map((n) => n.id)).toEqual(["1", "3"]);
    expect(s.connections.map((c) => c.id)).toEqual(["c13"]);
    expect(s.groups).toEqual([snapshot([]).groups[0]]);
  });

  it("a selection whose nodes are gone exports the whole canvas", () => {
    expect(selectExported(snapshot(["zz"]), true).nodes).toHaveLength(5);
  });

  it("groups nodes by display name in order of first appearance and counts inner connections", () => {
    const s = snapshot([]);
    const { nodes, categories } = categorizeByType(s.nodes, s.connections, (t) => (t === "input-image" ? "图片输入" : "文本"));
    expect(nodes.map((n) => n.id)).toEqual(["1", "3", "5", "2", "4"]);
    expect(categories).toEqual({ 图片输入: { nodeCount: 3, connectionCount: 1 }, 文本: { nodeCount: 2, connectionCount: 0 } });
  });
});

describe("payload pieces", () => {
  it("concatenate to the compact JSON in member order, with an unserialisable element as null", () => {
    const cyclic: Record<string, unknown> = { id: "loop" };
    cyclic.self = cyclic;
    const pieces = payloadPieces({ nodes: [{ id: "a" }, cyclic, { id: "b", n: 10n }], history: [{ id: "h" }], projectName: "/p/A" }, () => new Date(Date.UTC(2026, 0, 2)));
    expect(pieces).toContain("[");
    const parsed = JSON.parse(pieces.join("")) as Record<string, unknown>;
    expect(Object.keys(parsed)).toEqual(["version", "nodes", "connections", "groups", "canvasTextBoxes", "canvasDoodleStrokes", "view", "projectName", "history", "chatSessions", "timestamp"]);
    expect(parsed).toMatchObject({ version: "3.0-container", nodes: [{ id: "a" }, null, null], view: { x: 0, y: 0, zoom: 1 }, timestamp: "2026-01-02T00:00:00.000Z" });
  });

  it("blanks chat attachments' media and keeps their other members", () => {
    const out = blankChatAttachments([{ id: "s", messages: [{ id: "m", files: [{ name: "a.png", url: "blob:x", content: "data:..", type: "image/png", isImage: true }] }] }]);
    expect(out).toEqual([{ id: "s", messages: [{ id: "m", files: [{ name: "a.png", url: "", content: "", type: "", isImage: false, isVideo: false, isAudio: false }] }] }]);
  });
});
