import { describe, expect, it } from "vitest";
import type { ModelConfig } from "../common/modelConfig";
import { displayShrink, dragScales, keepOption, listExpandModels, modelOptionLabel, previewBase, type DragStart } from "./expandGeometry";

const model = (id: string, provider = id, type: ModelConfig["type"] = "Image"): ModelConfig => ({ id, provider, modelName: id, type, key: "", url: "" });

describe("expand models", () => {
  const configs = [
    model("jimeng-4.5"), model("gpt-image"), model("flux"), model("nano-banana"), model("nano-banana-2", "x", "Chat"), model("gpt-image-1.5"), model("jimeng-5.0"),
  ];
  it("lists the five known image ids in their order, then jimeng entries in catalog order", () => {
    expect(listExpandModels(configs, true).map((c) => c.id)).toEqual(["nano-banana", "gpt-image", "gpt-image-1.5", "jimeng-4.5", "jimeng-5.0"]);
    expect(listExpandModels(configs, false).map((c) => c.id)).toEqual(["nano-banana", "gpt-image", "gpt-image-1.5"]);
    expect(listExpandModels([model("flux")], true)).toEqual([]);
  });

  it.each([
    ["Seedream", "Seedream Official"], ["Seedance 2", "Seedance 2 Official"], ["Seedream API", "Seedream API"], ["即梦", "即梦"], ["MySeedream", "MySeedream"],
  ])("labels provider %s as %s", (provider, label) => {
    expect(modelOptionLabel(model("jimeng-4.5", provider))).toBe(label);
  });

  it("keeps a still-offered option, else takes the first, else the fall-back", () => {
    expect(keepOption("16:9", ["1:1", "16:9"], "Auto")).toBe("16:9");
    expect(keepOption("21:9", ["1:1", "16:9"], "Auto")).toBe("1:1");
    expect(keepOption("4K", [], "2K")).toBe("2K");
  });
});

describe("expand preview", () => {
  it("fits the picture into 380 × 260 and the frame into 420 × 300", () => {
    expect(previewBase(1000, 500)).toEqual({ width: 380, height: 190 });
    expect(previewBase(500, 1000)).toEqual({ width: 130, height: 260 });
    expect(displayShrink(380 * 1.5, 190 * 1.5)).toBeCloseTo(420 / 570);
    expect(displayShrink(200, 100)).toBe(1);
  });

  const start = (side: DragStart["side"], shownScale = 1): DragStart => ({
    side, pointer: { x: 0, y: 0 }, scaleW: 1.5, scaleH: 1.5, base: { width: 380, height: 190 }, shown: { width: 570 * shownScale, height: 285 * shownScale },
  });
  it.each<[DragStart["side"], number, [number, number], { scaleW: number; scaleH: number }]>([
    ["right", 1, [38, 0], { scaleW: 1.6, scaleH: 1.5 }],
    ["right", 1, [20, 0], { scaleW: 1.6, scaleH: 1.5 }],
    ["left", 1, [38, 0], { scaleW: 1.4, scaleH: 1.5 }],
    ["bottom", 1, [0, 57], { scaleW: 1.5, scaleH: 1.8 }],
    ["top", 1, [0, 57], { scaleW: 1.5, scaleH: 1.2 }],
    // The frame is shown at half size: the same pointer travel counts double.
    ["right", 0.5, [38, 0], { scaleW: 1.7, scaleH: 1.5 }],
    ["right", 1, [99999, 0], { scaleW: 5, scaleH: 1.5 }],
    ["right", 1, [-99999, 0], { scaleW: 1, scaleH: 1.5 }],
    ["top", 1, [0, 99999], { scaleW: 1.5, scaleH: 1 }],
  ])("dragging %s (shown ×%s) by %j gives %j", (side, shown, p, expected) => {
    expect(dragScales(start(side, shown), { x: p[0], y: p[1] })).toEqual(expected);
  });
});
