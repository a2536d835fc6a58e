import { describe, expect, it, vi } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { loadReference, planStitch, runStitch, type StitchSources } from "./stitchRun";

const blob = (text: string) => new Blob([text], { type: "image/png" });
const EMPTY = new Blob([]);

function sources(over: Partial<StitchSources> = {}): StitchSources & { calls: string[] } {
  const calls: string[] = [];
  const note = <T,>(name: string, value: T) => async (arg: string) => {
    calls.push(`${name}:${arg}`);
    return value;
  };
  return {
    calls,
    cached: note("cached", null),
    stored: note("stored", null),
    content: note("content", null),
    resolve: note("resolve", blob("url")),
    ...over,
  };
}

describe("loading a reference", () => {
  it("asks the cache, then the asset store, then the reference, treating empty blobs as none", async () => {
    const s = sources({ cached: async () => EMPTY, stored: async () => EMPTY });
    expect(await (await loadReference({ url: "blob:x", assetId: "a" }, s))?.text()).toBe("url");
    const hit = sources({ cached: async () => blob("cache") });
    expect(await (await loadReference({ url: "blob:x", assetId: "a" }, hit))?.text()).toBe("cache");
    expect(hit.calls).toEqual([]);
  });

  it("resolves a content reference through the content store and falls back to the URL after a read failure", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const s = sources({
      stored: async () => {
        throw new Error("db gone");
      },
      content: async (id) => (id === "k" ? "data:image/png;base64,AA" : null),
    });
    await loadReference({ url: "content_ref:k", assetId: "a" }, s);
    expect(s.calls).toEqual(["cached:a", "resolve:data:image/png;base64,AA"]);
    expect(console.warn).toHaveBeenCalledWith("[InpaintStitch] 从 assetId 读取失败，降级为 URL:", expect.any(Error));
    expect(await loadReference({ url: "content_ref:gone", assetId: "" }, sources())).toBeNull();
    vi.restoreAllMocks();
  });
});

const node = (id: string, type: string, more: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: id, ...more,
});
const RECORD = { sourceWidth: 10, sourceHeight: 10, x0: 0, y0: 0, outWidth: 8, outHeight: 8 };
const crop = node("crop", "inpaint-crop", { settings: { _cropStitcher: RECORD } });
const links = (...from: string[]): ConnectionRecord[] => from.map((f) => ({ id: f, from: f, to: "s" }));

describe("the stitch checks", () => {
  it.each([
    ["no crop node", [node("i", "input-image", { content: "a" })], links("i"), "请连接 Inpaint Crop 节点"],
    ["no source", [crop, node("g", "gen-image", { content: "b" })], links("crop", "g"), "请确保 Crop 节点已连接原图"],
    ["no result", [crop, node("i", "input-image", { content: "a" })], links("crop", "i"), "请连接重绘结果（gen-image / 预览 / RH 应用）"],
    [
      "the same asset on both sides",
      [crop, node("i", "input-image", { content: "a", settings: { _assetId: "X" } }), node("g", "gen-image", { content: "b", _contentAssetId: "X" })],
      links("crop", "i", "g"),
      "重绘结果不能与原图相同，请连接生成图片/重绘结果节点",
    ],
  ])("%s", (_name, nodes, connections, error) => {
    expect(planStitch("s", nodes, connections)).toEqual({ error });
  });

  it("names the picture that does not load", async () => {
    const plan = { record: RECORD, source: { url: "a", assetId: "" }, result: { url: "b", assetId: "" } };
    const stitch = vi.fn();
    const only = (ok: string): StitchSources => sources({ resolve: async (r) => (r === ok ? blob(r) : EMPTY) });
    await expect(runStitch(plan, only("b"), stitch)).rejects.toThrow("无法加载原图，请检查本地缓存或连接");
    await expect(runStitch(plan, only("a"), stitch)).rejects.toThrow("无法加载重绘图，请检查预览节点的图片是否已缓存");
    expect(stitch).not.toHaveBeenCalled();
  });
});
