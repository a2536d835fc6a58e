import { describe, expect, it, vi } from "vitest";
import {
  droppedMediaKind, historyDropNode, isAllowedDropAddress, parseCanvasDropPayload, poseInsertPosition, secureAddress,
  sendToCanvasLayout, sendToCanvasNodes, staggeredDropPoint, type MediaStore,
} from "./placement";

describe("sendToCanvasLayout", () => {
  it.each<[number, number, number, Array<[number, number]>]>([
    [1, 2, 1, [[100, 100]]],
    [4, 2, 2, [[100, 100], [520, 100], [100, 480], [520, 480]]],
    [5, 3, 2, [[100, 100], [520, 100], [940, 100], [100, 480], [520, 480]]],
  ])("%i pictures: %i columns, %i rows", (count, columns, rows, at) => {
    const layout = sendToCanvasLayout(count, { x: 0, y: 0, zoom: 1 });
    expect([layout.columns, layout.rows]).toEqual([columns, rows]);
    expect(layout.positions.map((p) => [p.x, p.y])).toEqual(at);
  });

  it("starts inside the visible corner of a moved, zoomed view", () => {
    expect(sendToCanvasLayout(1, { x: -200, y: 100, zoom: 2 }).positions[0]).toEqual({ x: 200, y: 50 });
    expect(poseInsertPosition({ x: -80, y: 100, zoom: 2 })).toEqual({ x: 200, y: 50 });
  });

  it("names the nodes uniquely and sizes them 320 by 280", () => {
    let n = 0;
    const made = sendToCanvasNodes(["a", "b"], { x: 0, y: 0, zoom: 1 }, [], () => `id${n++}`);
    expect(made.map((m) => [m.id, m.type, m.content, m.width, m.height])).toEqual([["id0", "input-image", "a", 320, 280], ["id1", "input-image", "b", 320, 280]]);
    expect(new Set(made.map((m) => m.nodeName)).size).toBe(2);
  });
});

describe("drop payloads", () => {
  it.each<[string, boolean]>([
    ["https://example.com/a.png", true],
    ["http://127.0.0.1/a.png", true],
    ["blob:corvalendix://localhost/123", true],
    ["data:image/png;base64,AAAA", true],
    ["data:video/mp4;base64,AAAA", true],
    ["data:audio/mpeg;base64,AAAA", true],
    ["content_ref:abc", true],
    ["data:text/html;base64,PHNjcmlwdD4=", false],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["corvalendix://localhost/index.html", false],
    ["", false],
  ])("%s allowed: %s", (url, ok) => expect(isAllowedDropAddress(url)).toBe(ok));

  it("reads the two payload types and ignores everything else", () => {
    expect(parseCanvasDropPayload('{"type":"history-item","item":{"id":"h1","url":"blob:x"}}')).toEqual({ type: "history-item", item: { id: "h1", url: "blob:x" } });
    expect(parseCanvasDropPayload('{"type":"pose-reference","itemId":"p","title":"T"}')).toEqual({ type: "pose-reference", itemId: "p", title: "T" });
    for (const t of ["", "not json", "null", '{"type":"other"}', '{"type":"history-item"}']) expect(parseCanvasDropPayload(t)).toBeNull();
  });

  it("centres a dropped history item on the point", () => {
    const n = historyDropNode("n", { id: "h", prompt: "猫", type: "video" }, { x: 500, y: 300 }, "blob:x", "A");
    expect([n.x, n.y, n.width, n.height, n.prompt]).toEqual([360, 160, 280, 280, "猫"]);
    expect(n.settings).toEqual({ _blobUrl: "blob:x", mediaType: "video", _assetId: "A" });
  });
});

describe("secureAddress", () => {
  const store = (saved: boolean): MediaStore => ({
    saveAsset: vi.fn(async () => saved),
    saveBlobAsset: vi.fn(async () => saved),
    getAssetUrl: vi.fn(async (id: string) => (saved ? `blob:stored-${id}` : null)),
  });

  it("uses the store's address when the copy succeeds and the original when it fails", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const blob = async () => new Blob(["x"]);
    expect(await secureAddress("https://x/a.png", "A", store(true), blob)).toBe("blob:stored-A");
    expect(await secureAddress("https://x/a.png", "A", store(false), blob)).toBe("https://x/a.png");
    expect(await secureAddress("blob:gone", "B", store(true), () => Promise.reject(new Error("revoked")))).toBe("blob:gone");
    expect(await secureAddress("content_ref:1", "C", store(true), blob)).toBe("content_ref:1");
    vi.restoreAllMocks();
  });
});

describe("file drops", () => {
  it.each<[string, string, "image" | "video" | null]>([
    ["a.PNG", "", "image"],
    ["x", "image/webp", "image"],
    ["clip.mkv", "", "video"],
    ["notes.txt", "text/plain", null],
  ])("%s (%s) is %s", (name, type, kind) => expect(droppedMediaKind({ name, type })).toBe(kind));

  it("staggers files 20 apart, five per row", () => {
    expect([0, 4, 5, 6].map((i) => staggeredDropPoint({ x: 10, y: 10 }, i))).toEqual([{ x: 10, y: 10 }, { x: 90, y: 10 }, { x: 10, y: 30 }, { x: 30, y: 30 }]);
  });
});
