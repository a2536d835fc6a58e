import { describe, expect, it } from "vitest";
import { copyNodes, duplicateNodes, pasteNodes } from "./clipboard";
import type { ConnectionRecord, NodeRecord } from "./types";

const node = (id: string, x: number, y: number, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type: "gen-image", x, y, width: 100, height: 50, content: "", prompt: "", settings: {}, nodeName: "生成图片", ...extra,
});
const seq = () => {
  let i = 0;
  return () => `id${++i}`;
};

describe("copy and paste", () => {
  const a = node("a", 0, 0, { isGenerating: true, errorMsg: "x", progress: 40 });
  const b = node("b", 200, 100, { type: "custom-agent", nodeName: "自定义代理", settings: { _agentRunning: true, _executeTrigger: 5, k: 1 } });
  const c = node("c", 900, 900);
  const conns: ConnectionRecord[] = [{ id: "ab", from: "a", to: "b", inputType: "agent_user_input" }, { id: "ac", from: "a", to: "c" }];

  it("copies the chosen nodes with live sizes and only their inner connections", () => {
    const clip = copyNodes([a, b, c], conns, new Set(["a", "b"]), (n) => (n.id === "a" ? { width: 333, height: 44 } : null), 7)!;
    expect(clip.nodes.map((n) => [n.id, n.width, n.height])).toEqual([["a", 333, 44], ["b", 100, 50]]);
    expect(clip.connections).toEqual([conns[0]]);
    expect(clip.timestamp).toBe(7);
    expect(copyNodes([a], conns, new Set(["zz"]))).toBeNull();
  });

  it("centres the copies on the pointer, remaps ids and names, and resets run state", () => {
    const clip = copyNodes([a, b, c], conns, new Set(["a", "b"]))!;
    const existing = [a, b, c];
    const first = pasteNodes(clip, existing, { x: 1000, y: 500 }, 42, () => "rnd");
    // box of the copies: x 0..300, y 0..150 → centre (150, 75)
    expect(first.nodes.map((n) => [n.id, n.x, n.y])).toEqual([["node-42-0-rnd", 850, 425], ["node-42-1-rnd", 1050, 525]]);
    expect(first.connections).toEqual([{ id: "conn-42-0-rnd", from: "node-42-0-rnd", to: "node-42-1-rnd", inputType: "agent_user_input" }]);
    expect(first.nodes[0]).toMatchObject({ isGenerating: false, nodeName: "生成图片_1" });
    expect(first.nodes[0]).not.toHaveProperty("errorMsg");
    expect(first.nodes[0]).not.toHaveProperty("progress");
    expect(first.nodes[1]?.settings).toEqual({ _agentRunning: false, k: 1 });
    expect(first.nodes[1]?.nodeName).toBe("自定义代理_1");

    const second = pasteNodes(clip, [...existing, ...first.nodes], { x: 0, y: 0 }, 43, () => "r2");
    expect(second.nodes.map((n) => n.nodeName)).toEqual(["生成图片_2", "自定义代理_2"]);
    expect(second.nodes.map((n) => [n.x, n.y])).toEqual([[-150, -75], [50, 25]]);
    // the clipboard itself is untouched
    expect(clip.nodes[0]?.id).toBe("a");
  });

  it("names unnamed copies by the type's rule, and two copies in one paste differ", () => {
    const clip = { nodes: [node("u", 0, 0, { nodeName: "" }), node("v", 0, 0, { nodeName: " " })], connections: [], timestamp: 0 };
    const r = pasteNodes(clip, [node("e", 0, 0)], { x: 0, y: 0 }, 1, () => "x");
    expect(r.nodes.map((n) => n.nodeName)).toEqual(["生成图片_1", "生成图片_2"]);
  });

  it("Alt-drag copies stay in place, idle, with new ids for nodes, markers and inner connections", () => {
    const withMarkers = node("m", 5, 6, { markers: [{ id: "k1", x: 1, y: 2 }], isMasking: true, settings: { progress: 3, status: "s", model: "q" } });
    const r = duplicateNodes([withMarkers, b, c], conns.concat({ id: "mb", from: "m", to: "b" }), ["m", "b"], seq());
    expect(r.nodes.map((n) => [n.id, n.x, n.y])).toEqual([["id1", 5, 6], ["id3", 200, 100]]);
    expect(r.nodes[0]).toMatchObject({ isGenerating: false, extractingFrames: false, isMasking: false, settings: { model: "q" }, markers: [{ id: "id2", x: 1, y: 2 }] });
    expect(r.nodes[1]?.settings).toEqual({ _agentRunning: false, k: 1 });
    expect(r.connections).toEqual([{ id: "id4", from: "id1", to: "id3" }]);
  });
});
