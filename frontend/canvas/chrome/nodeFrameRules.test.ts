import { expect, it } from "vitest";
import type { NodeRecord } from "../types";
import { frameBorder, frameImageMarks, frameSize, inputPointColor, nameLabelScale, nameLabelSizeText, renamed, shownNodeName, transparentFrameBackground } from "./nodeFrameRules";

const node = (extra: Partial<NodeRecord>): NodeRecord => ({ id: "n", type: "text-node", x: 0, y: 0, width: 300, height: 200, content: "", prompt: "", settings: {}, nodeName: "", ...extra });

it("a saved custom size wins over width and height", () => {
  expect(frameSize(node({ settings: { hasCustomSize: true, savedNodeWidth: 500, savedNodeHeight: 400 } }))).toEqual({ width: 500, height: 400 });
  expect(frameSize(node({ settings: { savedNodeWidth: 500, savedNodeHeight: 400 } }))).toEqual({ width: 300, height: 200 });
});

it.each([
  [0.5, 400, 2, 200],
  [2, 400, 0.8, 500],
  [1, 300, 1, 300],
])("name label at zoom %d: scale %d", (zoom, width, scale, maxWidth) => expect(nameLabelScale(zoom, width)).toEqual({ scale, maxWidth }));

it.each([
  [{ nodeName: "" }, "未命名节点"],
  [{ nodeName: "镜头一" }, "镜头一"],
  [{ settings: { textNodeHasImageInput: true }, nodeName: "x" }, "视觉反推"],
  [{ type: "preview", nodeName: "图", settings: { expandModelName: "m" } }, "智能扩图 · 图"],
  [{ type: "preview", nodeName: "", settings: { eraserModelName: "m" } }, "智能擦除 · 未命名节点"],
])("shown name of %j", (extra, want) => expect(shownNodeName(node(extra))).toBe(want));

it("renaming to blanks removes the custom name", () => {
  expect(shownNodeName(renamed(node({ nodeName: "旧" }), "   "))).toBe("未命名节点");
  expect(renamed(node({}), "  新名  ").nodeName).toBe("新名");
});

const IMG = "data:image/png;base64,AAAA";
it.each([
  ["hidden wins over selection", node({ type: "input-image", content: IMG }), true, true, 1, "hidden"],
  ["selected", node({ type: "input-image", content: IMG }), true, false, 1, "selected"],
  ["picture input at a readable zoom", node({ type: "input-image", content: IMG }), false, false, 0.3, "none"],
  ["picture input zoomed far out", node({ type: "input-image", content: IMG }), false, false, 0.25, "normal"],
  ["empty picture input", node({ type: "input-image" }), false, false, 1, "transparent"],
  ["preview", node({ type: "preview" }), false, false, 1, "none"],
  ["preview zoomed far out", node({ type: "preview" }), false, false, 0.2, "normal"],
  ["other types", node({}), false, false, 1, "normal"],
] as const)("border: %s", (_name, n, selected, hidden, zoom, want) => expect(frameBorder(n, selected, hidden, zoom)).toBe(want));

it("a picture input at a readable zoom is marked and has no background; highlight and size come from its settings", () => {
  const pic = node({ type: "input-image", content: IMG, settings: { highlighted: true, imageSize: "1024×768" } });
  expect(frameImageMarks(pic, 1)).toEqual({ "data-has-image": "true", "data-highlighted": "true" });
  expect(frameImageMarks(pic, 0.2)).toEqual({ "data-highlighted": "true" });
  expect(frameImageMarks(node({ settings: { highlighted: true } }), 1)).toEqual({});
  expect([transparentFrameBackground(pic, 1), transparentFrameBackground(pic, 0.2), transparentFrameBackground(node({ type: "preview" }), 1)]).toEqual([true, false, false]);
  expect([nameLabelSizeText(pic), nameLabelSizeText(node({ settings: { imageSize: "1×1" } }))]).toEqual(["1024×768", null]);
});

it.each([
  [true, "#18181b"],
  [false, "#ffffff"],
])("a connected input point stands out from the node's own background (dark %s)", (isDark, nodeBackground) => {
  expect(inputPointColor(true, isDark)).not.toBe(nodeBackground);
  expect(inputPointColor(true, isDark)).not.toBe(inputPointColor(false, isDark));
});
