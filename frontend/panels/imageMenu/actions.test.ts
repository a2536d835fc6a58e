import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../canvas/types";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { removeImageBackground } from "../../media/backgroundRemoval";
import { fakeImage } from "../../media/test-support";
import { cutOut, shrinkCopy, type MenuDocument } from "./actions";

vi.mock("../../media/backgroundRemoval", () => ({ removeImageBackground: vi.fn() }));
vi.mock("../../media/imageCanvas", async () => (await import("../../media/test-image-canvas")).fakeImageCanvas);

let store: EditorStore;
let toasts: string[];
let busy: Array<string | null>;
const doc = (): MenuDocument => ({
  getNodes: () => store.getState().nodes, setNodes: store.getState().setNodes, setConnections: store.getState().setConnections,
  generateId: () => "new", setHistory: store.getState().setHistory, toastError: (m) => void toasts.push(m),
});
const source = (content: string): NodeRecord => ({ id: "src", type: "input-image", x: 10, y: 20, width: 300, height: 200, content, prompt: "", settings: {}, nodeName: "猫" });

beforeEach(() => {
  store = createEditorStore({ storage: null });
  toasts = [];
  busy = [];
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("cut-out", () => {
  it("refuses a video without marking the node busy", async () => {
    await cutOut(source("https://v.example/clip.mp4"), doc(), (id) => void busy.push(id));
    expect(toasts).toEqual(["智能抠图仅支持图片，不支持视频"]);
    expect(busy).toEqual([]);
    expect(removeImageBackground).not.toHaveBeenCalled();
  });

  it.each([
    ["an unresolvable content reference", "content_ref:gone", null, "无法解析图片内容"],
    ["a model download that cannot connect", fakeImage(8, 8), new TypeError("Failed to fetch"), `智能抠图需要从网络下载模型文件(~40MB)，当前无法连接 ${window.location.host}。请检查网络或使用代理/VPN 后重试。`],
    ["any other failure", fakeImage(8, 8), new Error("模型损坏"), "模型损坏"],
    ["a failure without a message", fakeImage(8, 8), new Error(""), "智能抠图失败"],
  ])("toasts %s, makes nothing and clears the busy mark", async (_name, content, thrown, toast) => {
    if (thrown) vi.mocked(removeImageBackground).mockRejectedValueOnce(thrown);
    store.getState().setNodes([source(content)]);
    await cutOut(source(content), doc(), (id) => void busy.push(id));
    expect(toasts).toEqual([toast]);
    expect(busy).toEqual(["src", null]);
    expect(store.getState().nodes).toHaveLength(1);
  });
});

describe("shrunk copy", () => {
  it("places a 1024×256 thumbnail as a 320×80 node beside the source with its size settings", async () => {
    await shrinkCopy(source(fakeImage(2048, 512)), doc());
    const [made] = store.getState().nodes;
    expect(made).toMatchObject({ type: "input-image", x: 334, y: 20, width: 320, height: 80, nodeName: "", prompt: "" });
    expect(made?.content).toMatch(/^data:image\/jpeg/);
    expect(made?.settings).toEqual({ hasCustomSize: true, imageSize: "1024×256", dimensions: { w: 1024, h: 256 } });
  });

  it.each([
    ["a video", "https://v.example/a.mp4", "仅支持图片，不支持视频"],
    ["a picture that cannot be read", "data:image/png;base64,AAAA", "Image load failed"],
  ])("toasts for %s and makes nothing", async (_name, content, toast) => {
    await shrinkCopy(source(content), doc());
    expect(toasts).toEqual([toast]);
    expect(store.getState().nodes).toEqual([]);
  });
});
