import { describe, expect, it } from "vitest";
import type { NodeRecord } from "../../common/records";
import { gradedNode } from "./gradedNode";

const node = (over: Partial<NodeRecord>): NodeRecord => ({
  id: "p", type: "input-image", x: 0, y: 0, width: 260, height: 260, content: "blob:old", prompt: "", nodeName: "图", settings: {}, ...over,
});

describe("applying a grade", () => {
  it("keeps the first original, drops the draft and the ids of the ungraded picture", () => {
    const first = gradedNode(node({ _contentAssetId: "c1", settings: { _assetId: "a1", colorAdjustDraft: { b: 2 }, mediaType: "image" } }), { b: 1 }, "data:image/png;base64,AA");
    expect(first).toEqual(node({
      content: "data:image/png;base64,AA",
      settings: { mediaType: "image", colorAdjust: { b: 1 }, colorAdjustOriginal: "blob:old", colorAdjustHideCompare: true },
    }));
    expect("_contentAssetId" in first).toBe(false);
    const second = gradedNode(first, { b: 3 }, "data:image/png;base64,BB");
    expect(second.settings.colorAdjustOriginal).toBe("blob:old");
  });
});
