import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../common/records";
import { EditorStoreContext, FrameServicesContext } from "../../editor/context";
import type { FrameServices } from "../../editor/frameServices";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { VideoInputNode } from "../video-input/VideoInputNode";
import { VideoAnalyzeNode } from "./VideoAnalyzeNode";

let store: EditorStore;
let ids: number;
const frameMemory = { current: null as unknown };
const menus: unknown[] = [];

const base = { x: 0, y: 0, content: "", prompt: "", settings: {} };
const frames = Array.from({ length: 8 }, (_, i) => ({ url: `data:image/jpeg;base64,f${i}`, time: i / 2 }));
const input: NodeRecord = { ...base, id: "vi", type: "video-input", width: 360, height: 420, nodeName: "clip", content: "blob:clip", videoFileName: "clip.mp4", videoMeta: { duration: 4.04, w: 640, h: 360 }, frames };
const analysis = (results: unknown[] = []): NodeRecord => ({ ...base, id: "va", type: "video-analyze", x: 100, y: 40, width: 400, height: 500, nodeName: "视频分析_1", analysisResults: results });

function show(body: "input" | "analysis", quality: "high" | "low" = "high") {
  const services = { generateId: () => `id-${++ids}`, frameSelectionRef: frameMemory, setFrameContextMenu: (m: unknown) => menus.push(m), apiConfigs: [] } as unknown as FrameServices;
  const Body = body === "input" ? VideoInputNode : VideoAnalyzeNode;
  const node = store.getState().nodes.find((n) => n.id === (body === "input" ? "vi" : "va"))!;
  return render(
    <EditorStoreContext.Provider value={store}>
      <FrameServicesContext.Provider value={services}><Body node={node} isDark renderQuality={quality} /></FrameServicesContext.Provider>
    </EditorStoreContext.Provider>,
  );
}

beforeEach(() => {
  store = createEditorStore({ storage: null });
  ids = 0;
  frameMemory.current = null;
  menus.length = 0;
});
afterEach(() => vi.useRealTimers());

describe("video input body", () => {
  it("keeps the last click in the frame's memory: Shift-click on 2 after 7 selects 2…7", () => {
    store.getState().setNodes([input]);
    show("input");
    const tile = (i: number) => document.querySelector(`[data-frame-index="${i}"]`)!;
    fireEvent.click(tile(7));
    fireEvent.click(tile(2), { shiftKey: true });
    const picked = (store.getState().nodes[0]!.selectedKeyframes as { time: number }[]).map((f) => f.time * 2).sort((a, b) => a - b);
    expect(picked).toEqual([2, 3, 4, 5, 6, 7]);
    expect((frameMemory.current as Map<string, number>).get("vi")).toBe(2);
    fireEvent.contextMenu(tile(3), { clientX: 5, clientY: 6 });
    expect(menus).toEqual([{ visible: true, x: 5, y: 6, nodeId: "vi", frame: frames[3] }]);
  });

  it("shows only the poster at low quality", () => {
    store.getState().setNodes([{ ...input, videoPosterUrl: "data:image/png;base64,poster" }]);
    const { container } = show("input", "low");
    expect(container.querySelector("video")).toBeNull();
    expect(container.querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,poster");
  });
});

describe("video analysis body", () => {
  const result = { scene_index: 1, time_range: "0-2", keyframes: [{ type: "current", time: 1, description: "<b>推</b>", mj_prompt: "hero <script>", jimeng_prompt: "英雄" }], global_tags: { style: [], camera: [], color: [] } };

  it("asks for a video until one is connected, then names it", () => {
    store.getState().setNodes([analysis()]);
    show("analysis");
    expect(screen.getByText("请连接一个视频输入节点")).toBeTruthy();
    act(() => {
      store.getState().setNodes([input, analysis()]);
      store.getState().setConnections([{ id: "c", from: "vi", to: "va" }]);
    });
    expect(screen.getByText("文件名: clip.mp4")).toBeTruthy();
    expect(screen.getByText("总时长: 4.0s")).toBeTruthy();
  });

  it("shows model text as text and makes the MJ pair beside the node, the preview 50 ms later", () => {
    vi.useFakeTimers();
    store.getState().setNodes([input, analysis([result])]);
    store.getState().setConnections([{ id: "c", from: "vi", to: "va" }]);
    show("analysis");
    fireEvent.click(screen.getByText(/场景 1/));
    expect(screen.getByText("<b>推</b>")).toBeTruthy();
    expect(document.querySelector("script, b")).toBeNull();
    // The "current" tile shows the extracted frame at 1.0 s.
    expect(document.querySelector(`img[src="${frames[2]!.url}"]`)).not.toBeNull();
    fireEvent.click(screen.getByText("生成"));
    expect(store.getState().nodes.at(-1)).toMatchObject({ type: "gen-image", x: 420, y: 120, width: 360, height: 340, settings: { model: "mj-v6", prompt: "hero <script>", ratio: "Auto", resolution: "Auto" } });
    act(() => void vi.advanceTimersByTime(50));
    const [gen, preview] = store.getState().nodes.slice(-2);
    expect(preview).toMatchObject({ type: "preview", x: 800, y: 160, width: 320, height: 260 });
    expect(store.getState().connections.at(-1)).toMatchObject({ from: gen!.id, to: preview!.id });
    expect(store.getState().connections.some((c) => c.from === "va")).toBe(false);
  });
});
