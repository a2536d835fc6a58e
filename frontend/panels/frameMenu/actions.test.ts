import { afterEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../canvas/types";
import { onFrameEvent } from "../../editor/events";
import { applyFrameToSelected, frameFileName, frameChatAttachment, windowCentre } from "./actions";

const node = (id: string, type: string, x = 0, y = 0): NodeRecord => ({ id, type, x, y, width: 260, height: 260, content: "", prompt: "", settings: {}, nodeName: "" });

afterEach(() => vi.useRealTimers());

function deps(nodes: NodeRecord[], selectedNodeId: string | null) {
  let list = nodes;
  const d = {
    nodes, selectedNodeId, updateNode: vi.fn(), alert: vi.fn(), generateId: () => "new",
    setNodes: vi.fn((u: NodeRecord[] | ((n: NodeRecord[]) => NodeRecord[])) => (list = typeof u === "function" ? u(list) : u)),
  };
  return { d, list: () => list };
}

describe("applyFrameToSelected", () => {
  it.each([
    [null, "请先选择一个节点"],
    ["c", "不支持的节点类型: custom-agent\n\n支持的类型：\n- 图片输入\n- 预览窗口\n- AI 绘画\n- AI 视频\n- 文字节点"],
  ])("selection %s alerts", (selected, text) => {
    const { d } = deps([node("c", "custom-agent")], selected);
    applyFrameToSelected("blob:f", d);
    expect(d.alert).toHaveBeenCalledWith(text);
  });

  it("writes into a preview as a picture", () => {
    const { d } = deps([node("p", "preview")], "p");
    applyFrameToSelected("blob:f", d);
    expect(d.updateNode).toHaveBeenCalledWith("p", { content: "blob:f", previewType: "image" });
  });

  it("feeds a generator through a 260 × 260 picture node 350 px to its left, connected 50 ms later", () => {
    vi.useFakeTimers();
    const seen: unknown[] = [];
    const stop = onFrameEvent("addConnection", (d) => seen.push(d));
    const { d, list } = deps([node("g", "gen-image", 1000, 400)], "g");
    applyFrameToSelected("blob:f", d);
    expect(list().at(-1)).toMatchObject({ id: "new", type: "input-image", x: 650, y: 400, width: 260, height: 260, content: "blob:f", prompt: "" });
    vi.advanceTimersByTime(49);
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual([{ from: "new", to: "g", inputType: "default" }]);
    stop();
  });
});

it("names a chat frame after its time and keeps a data URL as it is", async () => {
  expect(frameFileName(3.456)).toBe("Frame-3.46s.png");
  const file = await frameChatAttachment("data:image/png;base64,AA", 3.456);
  expect(file).toMatchObject({ name: "Frame-3.46s.png", type: "image/png", content: "data:image/png;base64,AA", isImage: true, fromHistory: true, fileExt: "png" });
});

it("finds the canvas point at the window centre", () => {
  expect(windowCentre({ x: -100, y: 50, zoom: 2 }, { width: 1000, height: 600 })).toEqual({ x: 300, y: 125 });
});
