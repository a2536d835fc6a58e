import { describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../canvas/types";
import type { DoodleStroke } from "../editor/types";
import { artboardLayout, createDoodleArtboard, paintArtboard, type ArtboardDeps } from "./doodleArtboard";
import type { MediaStore } from "./placement";

const stroke = (id: string, points: [number, number][], width = 2, color = "#171717"): DoodleStroke => ({ id, points: points.map(([x, y]) => ({ x, y })), color, width });

describe("artboard layout", () => {
  it.each([
    // One point of width 2: grown by 2 on every side.
    ["a single point", [stroke("a", [[10, 10]])], ["a"], { x: 8, y: 8, width: 4, height: 4 }],
    // A hair-thin point still gives a picture of at least one pixel.
    ["a hair-thin point", [stroke("a", [[5, 5]], 0)], ["a"], { x: 4, y: 4, width: 2, height: 2 }],
    ["fractional bounds rounded up", [stroke("a", [[0, 0], [10.2, 0.5]], 1)], ["a"], { x: -1.5, y: -1.5, width: 14, height: 4 }],
    ["only the selected strokes", [stroke("a", [[0, 0], [10, 0]]), stroke("b", [[500, 500], [600, 600]])], ["a"], { x: -2, y: -2, width: 14, height: 4 }],
  ])("%s", (_name, strokes, ids, box) => {
    expect(artboardLayout(strokes, new Set(ids))).toMatchObject(box);
  });

  it("moves the strokes to the picture's origin and gives nothing without a selection", () => {
    const layout = artboardLayout([stroke("a", [[10, 20], [30, 40]])], new Set(["a"]))!;
    expect(layout.strokes[0]!.points).toEqual([{ x: 2, y: 2 }, { x: 22, y: 22 }]);
    expect(artboardLayout([stroke("a", [[0, 0]])], new Set())).toBeNull();
  });
});

it("paints a light ground, lines with round ends and a lone point as a dot", () => {
  const calls: string[] = [];
  const ctx = new Proxy({} as Record<string, unknown>, {
    get: (_t, k: string) => (...args: unknown[]) => void calls.push(`${k}(${args.join(",")})`),
    set: (_t, k: string, v: unknown) => (calls.push(`${k}=${String(v)}`), true),
  }) as unknown as Parameters<typeof paintArtboard>[0];
  paintArtboard(ctx, { x: 0, y: 0, width: 20, height: 10, strokes: [stroke("a", [[1, 1], [5, 5], [9, 1]], 3, "#ff0000"), stroke("b", [[4, 4]], 0.4, "#00ff00")] });
  expect(calls).toEqual([
    "fillStyle=#F5F5F5", "fillRect(0,0,20,10)", "lineCap=round", "lineJoin=round",
    "beginPath()", "strokeStyle=#ff0000", "lineWidth=3", "moveTo(1,1)", "quadraticCurveTo(5,5,7,3)", "lineTo(9,1)", "stroke()",
    "beginPath()", "fillStyle=#00ff00", `arc(4,4,0.5,0,${Math.PI * 2})`, "fill()",
  ]);
});

describe("creating the artboard node", () => {
  const png = new Blob(["png"], { type: "image/png" });
  function deps(store: MediaStore, over: Partial<ArtboardDeps> = {}) {
    const added: NodeRecord[] = [];
    const d = {
      store, appendNodes: (n: readonly NodeRecord[]) => void added.push(...n), setSelectedNodeId: vi.fn(), generateId: () => "n1",
      success: vi.fn(), now: () => 1700, renderPng: async () => png, ...over,
    };
    return { d, added };
  }
  const strokes = [stroke("a", [[100, 50], [140, 70]])];

  it("stores the picture and places an active image node at the selection", async () => {
    const saved: string[] = [];
    const store: MediaStore = {
      saveAsset: async () => false,
      saveBlobAsset: async (id, blob, remote) => (saved.push(`${id}|${blob.type}|${remote}`), true),
      getAssetUrl: async (id) => `blob:stored/${id}`,
    };
    const { d, added } = deps(store);
    await createDoodleArtboard(strokes, new Set(["a"]), d);
    expect(saved).toEqual(["doodle_board_1700|image/png|"]);
    expect(added).toEqual([expect.objectContaining({ id: "n1", type: "input-image", nodeName: "涂鸦画板", x: 98, y: 48, width: 44, height: 24, content: "blob:stored/doodle_board_1700" })]);
    expect(d.setSelectedNodeId).toHaveBeenCalledWith("n1");
    expect(d.success).toHaveBeenCalledWith("已创建画板图片节点");
  });

  it.each([
    ["refuses", async () => false],
    ["throws", async () => Promise.reject(new Error("quota"))],
  ])("falls back to a temporary address when the store %s", async (_name, saveBlobAsset) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { d, added } = deps({ saveAsset: async () => false, saveBlobAsset, getAssetUrl: async () => null });
    await createDoodleArtboard(strokes, new Set(["a"]), d);
    expect(added[0]!.content).toMatch(/^blob:/);
    expect(d.success).toHaveBeenCalled();
  });

  it("ends without a node when no picture can be made", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const store: MediaStore = { saveAsset: vi.fn(), saveBlobAsset: vi.fn(), getAssetUrl: vi.fn() };
    const { d, added } = deps(store, { renderPng: async () => null });
    expect(await createDoodleArtboard(strokes, new Set(["a"]), d)).toBeNull();
    expect(added).toEqual([]);
    expect(store.saveBlobAsset).not.toHaveBeenCalled();
    expect(d.success).not.toHaveBeenCalled();
  });
});
