import { describe, expect, it } from "vitest";
import type { NodeRecord } from "../../canvas/types";
import { derivedBox, fillWithCell, freeSplitLayout, getNodeDisplayName, nineGridFillTargets, nineGridLayout, shotLayout } from "./layouts";

const picture = (id: string, over: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type: "input-image", x: 0, y: 0, width: 200, height: 100, content: "", prompt: "", settings: {}, nodeName: "", ...over,
});
const source = { x: 10, y: 20, width: 200, height: 100 };

describe("derived boxes", () => {
  it.each([
    ["a wide nine-grid cell scaled up to the 120 minimum", [300, 100, 260, 120], { width: 360, height: 120 }],
    ["a 1024×256 thumbnail scaled up to the 80 minimum", [1024, 256, 260, 80], { width: 320, height: 80 }],
    ["a small square never larger than itself", [100, 100, 260, 80], { width: 100, height: 100 }],
    ["a tall picture on the height", [500, 1000, 260, 80], { width: 130, height: 260 }],
  ])("%s", (_name, [w, h, base, min], box) => {
    expect(derivedBox(w!, h!, base, min)).toEqual(box);
  });
});

describe("placements", () => {
  it("puts nine-grid cells 3 per row beside the source, box plus 24 apart", () => {
    const places = nineGridLayout(source, { width: 300, height: 100 }, 9);
    expect(places[0]).toEqual({ x: 234, y: 20, width: 360, height: 120 });
    expect(places[2]).toMatchObject({ x: 234 + 2 * 384, y: 20 });
    expect(places[3]).toMatchObject({ x: 234, y: 20 + 144 });
  });

  it.each([
    [2, 280],
    [3, 260],
    [4, 180],
    [5, 140],
  ])("runs %i shots per row on base %i with gap 20", (n, base) => {
    const places = shotLayout(source, { width: 1000, height: 1000 }, n);
    expect(places).toHaveLength(n * n);
    expect(places[1]).toEqual({ x: 234 + base + 20, y: 20, width: base, height: base });
    expect(places[n]).toMatchObject({ x: 234, y: 20 + base + 20 });
  });

  it.each([
    [4, 2, 260, 20],
    [5, 3, 240, 60],
    [10, 4, 200, 50],
    [17, 5, 160, 40],
  ])("free split of %i: %i columns, side %i, gap %i", (n, columns, side, gap) => {
    const places = freeSplitLayout(source, n);
    expect(places[0]).toEqual({ x: 230, y: 20, width: side, height: side });
    expect(places[columns]).toMatchObject({ x: 230, y: 20 + side + gap });
    expect(places[columns - 1]).toMatchObject({ x: 230 + (columns - 1) * (side + gap), y: 20 });
  });

  it("starts a free split at (100, 100) without a source", () => {
    expect(freeSplitLayout(null, 1)[0]).toMatchObject({ x: 100, y: 100 });
  });
});

describe("names", () => {
  it.each([
    ["an own name", { nodeName: " 猫 ", prompt: "cat.png" }, "猫"],
    ["the prompt without its extension for the default name", { nodeName: "未命名节点", prompt: "cat.png" }, "cat"],
    ["the prompt for an empty name", { nodeName: "", prompt: " dog.jpeg " }, "dog"],
    ["图片 when both are empty", { nodeName: "", prompt: "" }, "图片"],
  ])("uses %s", (_name, node, expected) => {
    expect(getNodeDisplayName(node)).toBe(expected);
  });
});

describe("nine-grid fill", () => {
  const nine = Array.from({ length: 9 }, (_, i) => picture(`n${i}`));

  it("fills exactly nine selected picture nodes, in selection order", () => {
    const order = ["n8", "n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7"];
    expect(nineGridFillTargets(nine, new Set(order))?.map((n) => n.id)).toEqual(order);
  });

  it.each([
    ["eight selected", nine, new Set(nine.slice(0, 8).map((n) => n.id))],
    ["one of nine is not a picture", [...nine.slice(0, 8), picture("t", { type: "text-node" })], new Set([...nine.slice(0, 8).map((n) => n.id), "t"])],
    ["a selected id that is gone", nine.slice(0, 8), new Set(nine.map((n) => n.id))],
  ])("makes new nodes with %s", (_name, nodes, selected) => {
    expect(nineGridFillTargets(nodes, selected)).toBeNull();
  });

  it("drops the old picture's grade and size with the new cell", () => {
    const graded = picture("g", {
      content: "data:old", _contentAssetId: "old-content",
      settings: { colorAdjust: { brightness: 10 }, colorAdjustOriginal: "data:orig", colorAdjustHideCompare: true, imageSize: "10×10", hasCustomSize: true, _assetId: "old", markers: 1 },
    });
    const filled = fillWithCell(graded, { url: "blob:cell", width: 30, height: 20, assetId: "split_1" }) as NodeRecord & { dimensions?: unknown };
    expect(filled.content).toBe("blob:cell");
    expect(filled.settings).toEqual({ _assetId: "split_1", markers: 1 });
    expect(filled.dimensions).toEqual({ w: 30, h: 20 });
    expect(filled._contentAssetId).toBeUndefined();
  });
});
