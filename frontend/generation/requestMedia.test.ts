// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../common/records";
import { registerCanvasRenderer } from "../media/canvasRender";
import { contentStore, createRef } from "../media/contentStore";
import { stripDataUrlPrefix, toRequestBlob, toRequestImage } from "./requestMedia";
import { recordConsole } from "../media/test-support";

const B64 = Buffer.from("original").toString("base64");
const IMAGE = `data:text/plain;base64,${B64}`;
const DRAWN = `data:text/plain;base64,${Buffer.from("drawn").toString("base64")}`;

const node = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 600, height: 500, content: "", prompt: "", settings: {}, nodeName: id, ...extra,
});
const nodes = [
  node("in", "input-image", { content: IMAGE }),
  node("board", "canvas-node", { settings: { canvasData: { strokes: [] } } }),
  node("blank", "canvas-node"),
];
const connections: ConnectionRecord[] = [{ id: "c1", from: "in", to: "board" }];

let logged: string[] = [];
beforeEach(() => {
  logged = recordConsole();
  return () => vi.restoreAllMocks();
});

it.each([
  ["data:image/png;base64, AAAA ", "AAAA"],
  ["  AAAA  ", "AAAA"],
  ["data:image/png;base64,AAAA,BBBB", "AAAA"],
  ["data:image/png;base64,", "data:image/png;base64,"],
  ["a, ,b", "a, ,b"],
])("stripDataUrlPrefix(%j) is %j", (text, bare) => {
  expect(stripDataUrlPrefix(text)).toBe(bare);
});

describe("request media", () => {
  it("passes data and web URLs through and turns other references into data URLs", async () => {
    for (const url of [IMAGE, "https://cdn.example.invalid/a.png", "http://cdn.example.invalid/a.png"]) {
      expect(await toRequestImage(url, {})).toBe(url);
    }
    const ref = createRef(await contentStore.store(IMAGE));
    expect(await toRequestImage(ref, { nodes, connections })).toBe(IMAGE);
  });

  it("refuses a drawing board the page cannot draw; an image behind a board falls back to itself", async () => {
    await expect(toRequestBlob("canvas-node:board", { nodes, connections })).rejects.toThrow("画板导出为空");
    expect(logged.filter((l) => l.startsWith("error [Generation] 导出画板失败:"))).toHaveLength(1);

    expect(await (await toRequestBlob(IMAGE, { nodes, connections })).text()).toBe("original");
    expect(logged.filter((l) => l.startsWith("warn [Generation] 导出画板失败，使用原始图片:"))).toHaveLength(1);

    // Without both lists nothing is rendered: the reference goes straight to the resolver.
    await expect(toRequestBlob("canvas-node:board", { nodes })).rejects.toThrow("不支持的 URL 类型: canvas-node:board...");
  });

  it("sends the rendered board, at the board's size, once a renderer is registered", async () => {
    const render = vi.fn((_data: unknown, _w: number, _h: number) => Promise.resolve(DRAWN));
    registerCanvasRenderer(render);
    expect(await (await toRequestBlob("canvas-node:board", { nodes, connections })).text()).toBe("drawn");
    expect(render).toHaveBeenLastCalledWith({ strokes: [] }, 600, 500, false, false);
    expect(await toRequestImage(IMAGE, { nodes, connections })).toBe(IMAGE);
    expect(await (await toRequestBlob(IMAGE, { nodes, connections })).text()).toBe("drawn");
    // A board without drawing data, or an unknown one, is refused.
    await expect(toRequestBlob("canvas-node:blank", { nodes, connections })).rejects.toThrow("画板节点不存在或没有内容: blank");
    await expect(toRequestBlob("canvas-node:nope", { nodes, connections })).rejects.toThrow("画板节点不存在或没有内容: nope");
  });
});
