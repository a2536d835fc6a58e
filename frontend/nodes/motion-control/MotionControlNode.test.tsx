import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { EditorStoreContext, FrameServicesContext } from "../../editor/context";
import { onFrameEvent } from "../../editor/events";
import type { FrameServices } from "../../editor/frameServices";
import { createEditorStore } from "../../editor/store";
import { MotionControlNode } from "./MotionControlNode";

afterEach(() => vi.restoreAllMocks());

const node = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 40, y: 10, width: 320, height: 580, content: "", prompt: "", settings: {}, nodeName: "", ...extra,
});

function mount(nodes: NodeRecord[], connections: ConnectionRecord[], generate = vi.fn(async () => undefined)) {
  const store = createEditorStore();
  store.getState().setNodes(nodes);
  store.getState().setConnections(connections);
  let n = 0;
  const services = {
    generate, generateId: () => `new${++n}`, startHoldToDrag: () => undefined,
    apiConfigs: [{ id: "kling-video-v2-6", provider: "可灵 2.6", modelName: "k", type: "Video", key: "", url: "" }, { id: "kling-v3", provider: "可灵 3", modelName: "k3", type: "Video", key: "", url: "" }],
  } as unknown as FrameServices;
  render(
    <EditorStoreContext.Provider value={store}>
      <FrameServicesContext.Provider value={services}>
        <MotionControlNode node={nodes[0]!} isDark={false} renderQuality="high" />
      </FrameServicesContext.Provider>
    </EditorStoreContext.Provider>,
  );
  return { store, generate, self: () => store.getState().nodes.find((x) => x.id === "m")! };
}

it("runs on an image preview and a video input alone, creating its preview on a connection without ports", async () => {
  const { store, generate, self } = mount(
    [node("m", "motion-control", { prompt: "wave" }), node("p", "preview", { content: "https://x.test/a.png", previewType: "image" }), node("v", "video-input", { content: "https://x.test/v" })],
    [{ id: "c1", from: "p", to: "m" }, { id: "c2", from: "v", to: "m", inputType: "video" }],
  );
  expect(screen.getByText("已连接（1张）")).toBeTruthy();
  expect(screen.getByText("已上传")).toBeTruthy();
  const started: string[] = [];
  const stop = onFrameEvent("previewGenerationStarted", (d) => started.push(d.targetPreviewId));
  const button = screen.getByText("开始动作迁移") as HTMLButtonElement;
  expect(button.disabled).toBe(false);
  fireEvent.click(button);
  const preview = store.getState().nodes.find((n) => n.type === "preview" && n.id !== "p")!;
  expect(preview).toMatchObject({ x: 40 + 320 + 80, y: 10, width: 400, height: 400, nodeName: "动作迁移" });
  expect(store.getState().connections.at(-1)).toEqual({ id: expect.any(String), from: "m", to: preview.id });
  expect(self().settings).toMatchObject({ selectedPreviewId: preview.id, _autoCreatedPreviewId: preview.id });
  expect(generate).toHaveBeenCalledWith(expect.objectContaining({ id: "m", prompt: "wave", settings: self().settings }));
  await act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));
  expect(started).toEqual([preview.id]);
  stop();
});

it("stays disabled without a video and writes its options", () => {
  const { self } = mount([node("m", "motion-control", { settings: { model: "kling-video-v2-6", klingImages: [{ url: "https://k.test/1.png" }] } })], []);
  expect(screen.getByText("未上传")).toBeTruthy();
  expect((screen.getByText("开始动作迁移") as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(screen.getByText("启用"));
  expect(self().settings.klingMotionControlWatermarkEnabled).toBe(false);
  fireEvent.click(screen.getByText("关闭"));
  expect(screen.getByText("启用")).toBeTruthy();
  fireEvent.click(screen.getByText("可灵 3"));
  fireEvent.click(screen.getByText("PRO"));
  fireEvent.click(screen.getByText("关"));
  fireEvent.click(screen.getByText("视频"));
  expect(self().settings).toMatchObject({
    model: "kling-v3", klingMotionControlMode: "pro", klingVideoKeepSound: "no", klingMotionControlCharacterOrientation: "video", klingMotionControlWatermarkEnabled: true,
  });
});
