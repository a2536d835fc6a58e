import { expect, it } from "vitest";
import type { NodeRecord } from "../types";
import { frameSize, nameLabelScale, renamed, shownNodeName } from "./nodeFrameRules";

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
