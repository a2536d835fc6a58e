import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useStore } from "zustand";
import { createScope, type FakeScope } from "../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../common/modelConfig";
import type { NodeRecord } from "../common/records";
import type { RunExpandImage } from "../editor/nodeComponentProps";
import { createEditorStore, type EditorStore } from "../editor/store";
import { REQUEST_FAMILIES, type RequestFamily } from "../generation/buildGenerationRequest";
import { useGeneration } from "../generation/useGeneration";
import { assetStore } from "../media/assetStore";
import { contentStore, createRef, extractId, isContentRef } from "../media/contentStore";
import { getAssetIdForDisplayBlobUrl } from "../media/displayUrlRegistry";
import { splitGridImage } from "../media/imageSplit";
import { fakeImage } from "../media/test-support";
import type { ExpandModalProps } from "../nodes/input-image/tools/ExpandModal";
import { fakeScope } from "../test-fakes";
import ImageInputContextMenu from "./ImageInputContextMenu";

vi.mock("../media/imageCanvas", async () => (await import("../media/test-image-canvas")).fakeImageCanvas);
vi.mock("../media/imageSplit", async (original) => {
  const real = await original<typeof import("../media/imageSplit")>();
  return { ...real, splitGridImage: vi.fn(real.splitGridImage) };
});
// The dialog's mount point draws nothing yet; this stand-in starts a run the way the dialog does.
vi.mock("../nodes/input-image/tools/ExpandModal", () => ({
  default: (p: ExpandModalProps) =>
    p.isOpen ? (
      <button
        type="button"
        onClick={() => {
          const model = p.imageConfigs[0]!;
          p.onStart(model.id, model.provider);
          p.runExpandImage(p.imageUrl, "原比例", "", model)
            .then((urls) => (urls ? p.onSuccess(urls, model.id, model.provider) : p.onError("")))
            .catch((e: Error) => p.onError(e.message));
        }}
      >
        开始扩图
      </button>
    ) : null,
}));

let store: EditorStore;
let scope: FakeScope;
let busy: Array<string | null>;
const family: RequestFamily = { name: "menu-test", takes: (i) => i.currentModel === "test-expand", build: (i) => Promise.resolve({ endpoint: `${i.baseUrl}/expand`, payload: {}, useMultipart: false }) };

beforeEach(async () => {
  scope = await createScope(fakeScope.origin);
  store = createEditorStore({ storage: null });
  busy = [];
  vi.spyOn(window, "alert").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(async () => {
  vi.restoreAllMocks();
  const at = REQUEST_FAMILIES.indexOf(family);
  if (at >= 0) REQUEST_FAMILIES.splice(at, 1);
  await scope.remove();
});

const source: NodeRecord = {
  id: "src", type: "input-image", x: 100, y: 50, width: 260, height: 260, content: fakeImage(300, 300), prompt: "cat.png", settings: {}, nodeName: "未命名节点",
};

function Harness({ extra }: { extra?: { runExpandImage: RunExpandImage; imageConfigs: ModelConfig[] } }) {
  const s = useStore(store);
  const [, setBusy] = useState<string | null>(null);
  let id = 0;
  return (
    <ImageInputContextMenu
      isDark={false}
      nodes={s.nodes}
      setNodes={s.setNodes}
      generateId={() => `g${++id}-${Math.random().toString(36).slice(2, 7)}`}
      inputImageContextMenu={s.inputImageContextMenu}
      setInputImageContextMenu={s.setInputImageContextMenu}
      setCroppingNodeId={(v) => {
        const next = typeof v === "function" ? v(null) : v;
        busy.push(next);
        setBusy(next);
      }}
      selectedNodeIds={s.selectedNodeIds}
      setConnections={s.setConnections}
      setHistory={s.setHistory}
      toastError={vi.fn()}
      setLightboxItem={vi.fn()}
      setLightboxOpen={vi.fn()}
      setChatFiles={s.setChatFiles}
      setIsChatOpen={(open) => s.setPanelFlag("chatOpen", open)}
      {...extra}
    />
  );
}

function openMenu(node: NodeRecord = source, others: NodeRecord[] = []) {
  act(() => {
    store.getState().setNodes([node, ...others]);
    store.getState().setInputImageContextMenu({ visible: true, x: 40, y: 60, nodeId: node.id });
  });
}
const menuShown = () => screen.queryByTestId("image-input-context-menu") !== null;
const nodeById = (id: string) => store.getState().nodes.find((n) => n.id === id);

describe("the picture menu", () => {
  it("flips the highlight, closes, and offers the opposite entry next time", async () => {
    render(<Harness />);
    openMenu();
    expect(screen.getByTestId("image-input-context-menu")).toHaveStyle({ left: "40px", top: "60px" });
    fireEvent.click(screen.getByText("高亮显示"));
    expect(nodeById("src")?.settings.highlighted).toBe(true);
    expect(store.getState().inputImageContextMenu).toEqual({ visible: false, x: 0, y: 0, nodeId: null });
    act(() => store.getState().setInputImageContextMenu({ visible: true, x: 1, y: 1, nodeId: "src" }));
    expect(screen.getByText("取消高亮")).toBeInTheDocument();
  });

  it("closes 300 ms after the pointer leaves, unless it comes back", () => {
    vi.useFakeTimers();
    try {
      render(<Harness />);
      openMenu();
      const menu = screen.getByTestId("image-input-context-menu");
      fireEvent.mouseLeave(menu);
      act(() => void vi.advanceTimersByTime(250));
      fireEvent.mouseEnter(menu);
      act(() => void vi.advanceTimersByTime(400));
      expect(menuShown()).toBe(true);
      fireEvent.mouseLeave(menu);
      act(() => void vi.advanceTimersByTime(300));
      expect(menuShown()).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it("sends the resolved picture to the chat's files and opens the chat", async () => {
    const data = fakeImage(64, 32);
    const ref = createRef(await contentStore.store(data));
    render(<Harness />);
    openMenu({ ...source, content: ref });
    const before = Date.now();
    fireEvent.click(screen.getByText("发送到当前对话"));
    await waitFor(() => expect(store.getState().chatFiles).toHaveLength(1));
    const [file] = store.getState().chatFiles;
    expect(file).toMatchObject({ type: "image/png", content: data, isImage: true, isVideo: false, isAudio: false, fileExt: "png" });
    const ms = Number(/^InputImage-(\d+)\.png$/.exec(file!.name)?.[1]);
    expect(ms).toBeGreaterThanOrEqual(before);
    expect(store.getState().panelFlags.chatOpen).toBe(true);
    expect(menuShown()).toBe(false);
  });

  it("alerts when the nine-grid gives too few cells, closes, clears the busy mark and changes nothing", async () => {
    vi.mocked(splitGridImage).mockResolvedValueOnce(Array.from({ length: 8 }, () => ({ url: fakeImage(10, 10), width: 10, height: 10 })));
    render(<Harness />);
    openMenu();
    fireEvent.mouseEnter(screen.getByText("拆切功能 ›"));
    fireEvent.click(screen.getByText("九宫格拆切"));
    expect(menuShown()).toBe(false);
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith("切割失败：未能生成9张图片"));
    await waitFor(() => expect(busy).toEqual(["src", null]));
    expect(store.getState().nodes).toEqual([source]);
  });

  it("splits into nine named nodes beside the source, each with its saved asset and display copy", async () => {
    vi.mocked(splitGridImage).mockResolvedValueOnce(Array.from({ length: 9 }, () => ({ url: fakeImage(300, 100), width: 300, height: 100 })));
    render(<Harness />);
    openMenu();
    fireEvent.click(screen.getByText("拆切功能 ›"));
    fireEvent.click(screen.getByText("九宫格拆切"));
    await waitFor(() => expect(store.getState().nodes).toHaveLength(10));
    const made = store.getState().nodes.slice(1);
    expect(made.map((n) => n.nodeName)).toEqual(Array.from({ length: 9 }, (_, i) => `cat_${i + 1}`));
    expect(made[0]).toMatchObject({ x: 384, y: 50, width: 360, height: 120, type: "input-image", prompt: "", dimensions: { w: 300, h: 100 } });
    expect(made[1]).toMatchObject({ x: 384 + 384, y: 50 });
    expect(made[0]?.settings).toMatchObject({ hasCustomSize: true, imageSize: "300×100" });
    const assetId = String(made[0]?.settings._assetId);
    expect(assetId).toMatch(/^split_grid3x3_\d+_0_g/);
    expect(getAssetIdForDisplayBlobUrl(made[0]!.content)).toBe(assetId);
    expect(await assetStore.getAssetRecord(assetId)).toMatchObject({ remoteUrl: "file://split-local", mimeType: "image/png" });
    expect(busy).toEqual(["src", null]);
  });
});

describe("smart expansion against the provider server", () => {
  const picture = fakeImage(400, 400);

  function engine() {
    REQUEST_FAMILIES.unshift(family);
    const s = () => store.getState();
    const { result } = renderHook(() =>
      useGeneration({
        apiConfigs: [], globalApiKey: "", connections: s().connections, nodes: s().nodes, nodesMap: new Map(), updateNode: s().updateNode,
        updateNodeSettings: s().updateNodeSettings, setHistory: s().setHistory, getConnectedInputImages: () => [], getConnectedImageForInput: () => null,
        generateId: () => "run", getLatest: () => ({ nodes: s().nodes, connections: s().connections }), pause: () => new Promise((r) => setTimeout(r, 20)),
        buildExpandComposite: () => Promise.resolve({ compositeBlob: new Blob(["png"], { type: "image/png" }), maskBase64: "TUFTSw==", width: 600, height: 600 }),
      }),
    );
    return result.current.runExpandImage;
  }

  it("shows a pending placeholder first, then the result as a content reference and a history item", async () => {
    const relay = scope.endpoints.DEFAULT_BASE_URL;
    const resultUrl = `${relay}/media/wide.png`;
    await scope.script({ family: "relay", method: "POST", path: "/expand", answers: [{ json: { id: "t1" } }] });
    await scope.script({ family: "relay", method: "GET", path: "/v1/images/tasks/t1", answers: [{ json: { status: "running" } }, { delayMs: 200, json: { status: "SUCCESS", data: [{ url: resultUrl }] } }] });
    await scope.script({ family: "relay", method: "GET", path: "/media/wide.png", answers: [{ headers: { "content-type": "image/png" }, base64: picture.slice(picture.indexOf(",") + 1) }] });
    const config: ModelConfig = { id: "test-expand", provider: "扩图模型", modelName: "test-expand", type: "Image", key: "sk", url: relay };
    render(<Harness extra={{ runExpandImage: engine(), imageConfigs: [config] }} />);
    openMenu();
    fireEvent.click(screen.getByText("智能扩图"));
    expect(menuShown()).toBe(false);
    fireEvent.click(await screen.findByText("开始扩图"));

    const placeholder = store.getState().nodes[1] as NodeRecord & { _expandPending?: boolean };
    expect(placeholder).toMatchObject({ type: "preview", x: 440, y: 50, content: "", previewType: "image", nodeName: "智能扩图", _expandPending: true });
    expect(placeholder.settings).toEqual({ expandModelId: "test-expand", expandModelName: "扩图模型" });
    expect(store.getState().connections).toEqual([expect.objectContaining({ from: "src", to: placeholder.id })]);
    expect(screen.queryByText("开始扩图")).toBeNull();

    await waitFor(() => expect(isContentRef(nodeById(placeholder.id)?.content ?? "")).toBe(true), { timeout: 10_000 });
    const preview = nodeById(placeholder.id) as NodeRecord & { _expandPending?: boolean };
    expect(preview._expandPending).toBeUndefined();
    expect(preview.settings).toEqual({ expandModelId: "test-expand", expandModelName: "扩图模型", model: "扩图模型" });
    expect(await contentStore.get(extractId(preview.content))).toBe(picture);
    expect(store.getState().history[0]).toMatchObject({ type: "image", url: resultUrl, prompt: "智能扩图", status: "completed", progress: 100, modelName: "扩图模型" });
  });
});
