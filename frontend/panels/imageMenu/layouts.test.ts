import { describe, expect, it } from "vitest";
import type { NodeRecord } from "../../canvas/types";
import { fillWithCell, nineGridFillTargets } from "./layouts";

const picture = (id: string, over: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type: "input-image", x: 0, y: 0, width: 200, height: 100, content: "", prompt: "", settings: {}, nodeName: "", ...over,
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
