import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import type { ModelConfig } from "../../common/modelConfig";
import { EditorStoreContext, FrameServicesContext } from "../../editor/context";
import type { FrameServices } from "../../editor/frameServices";
import { createEditorStore } from "../../editor/store";
import { CharacterImageNode } from "./CharacterImageNode";
import { CreateCharacterNode } from "./CreateCharacterNode";
import { GenerateVideoNode } from "./GenerateVideoNode";

const rec = (id: string, type: string, settings: Record<string, unknown> = {}, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 10, y: 20, width: 400, height: 450, content: "", prompt: "", settings, nodeName: id, ...extra,
});
const entry = (id: string, provider: string, type: ModelConfig["type"]): ModelConfig => ({ id, provider, modelName: id, type, key: "", url: "" });

function mount(nodes: NodeRecord[], Body: typeof CharacterImageNode, over: Record<string, unknown> = {}, connections: ConnectionRecord[] = []) {
  const store = createEditorStore({ storage: null });
  store.getState().setNodes(nodes);
  store.getState().setConnections(connections);
  const services = {
    generateId: () => "node-from-generator", apiConfigs: [entry("gpt-4o", "GPT-4o", "Chat"), entry("seedream-4.5", "Seedream 4.5", "Image"), entry("mj-v7", "MJ", "Image")],
    globalApiKey: "", generate: vi.fn(async () => {}), ...over,
  } as unknown as FrameServices;
  render(
    <EditorStoreContext.Provider value={store}>
      <FrameServicesContext.Provider value={services}>
        <Body node={nodes[0]!} isDark renderQuality="high" />
      </FrameServicesContext.Provider>
    </EditorStoreContext.Provider>,
  );
  return store;
}

describe("the picture body", () => {
  test("marks and unmarks a picture and sends one to the canvas under a generated id", () => {
    const store = mount([rec("img", "generate-character-image", { imageUrls: ["https://x/1.png", "https://x/2.png"] })], CharacterImageNode);
    const [first, second] = screen.getAllByTestId("result-picture").map((el) => el.querySelector("img")!);
    expect(screen.getByText("1/2")).toBeInTheDocument();
    fireEvent.click(second!);
    expect(store.getState().nodes[0]?.settings.selectedImageIndex).toBe(1);
    expect(screen.getByText("✓ 已选中")).toBeInTheDocument();
    fireEvent.click(second!);
    expect(store.getState().nodes[0]?.settings.selectedImageIndex).toBeNull();
    fireEvent.contextMenu(first!);
    expect(store.getState().nodes[1]).toMatchObject({ id: "node-from-generator", type: "input-image", x: 460, y: 20, width: 400, height: 300, content: "https://x/1.png" });
    expect(screen.getByText("💡 右键图片可发送到画布")).toBeInTheDocument();
  });

  test("lists the catalog with the Official label and shows the Midjourney version only for Midjourney", () => {
    mount([rec("img", "generate-scene-image", { model: "mj-v7" })], CharacterImageNode);
    expect(screen.getByText("大模型选择（用于过滤人物、字符描述）")).toBeInTheDocument();
    expect(screen.getByRole("option", { name: "Seedream 4.5 Official" })).toBeInTheDocument();
    expect(screen.getByText("MJ 版本")).toBeInTheDocument();
    expect(screen.getByText("点击\"生成\"按钮开始生成")).toBeInTheDocument();
  });

  test("without the engine the run button stays hidden", () => {
    mount([rec("img", "generate-character-image")], CharacterImageNode, { generate: undefined });
    expect(screen.queryByRole("button", { name: "生成角色图片" })).toBeNull();
  });
});

test("the video body shows the frames panel of a Kling 2.5 Turbo model with a connected frame", () => {
  const nodes = [rec("vid", "generate-character-video", { model: "kling-v2-5-turbo", veoFramesMode: true }), rec("pic", "input-image", {}, { content: "https://x/f.png" })];
  const services = {
    apiConfigs: [entry("kling-v2-5-turbo", "Kling", "Video")], supportsStartEndFrames: () => true, isVeoModel: () => false, isHailuoModel: () => false,
    isGrokVideoModel: () => false, getDurationsForModel: () => ["5s", "10s"], getDefaultDurationForModel: () => "5s", GROK_VIDEO_RATIOS: ["3:2"],
  };
  mount(nodes, GenerateVideoNode, services, [{ id: "c1", from: "pic", to: "vid", inputType: "veo_start" }]);
  expect(screen.getByText("Kling v2.5 Turbo 首尾帧")).toBeInTheDocument();
  expect(screen.getByText("⚡ 使用首尾帧时将自动切换到 pro 模式")).toBeInTheDocument();
  expect(screen.getByText("未连接")).toBeInTheDocument();
  expect(screen.getByRole("option", { name: "10秒" })).toBeInTheDocument();
});

test("the creation body shows the span in tenths and reads unreadable seconds as 0", () => {
  const store = mount([rec("cc", "create-character", { startSecond: 1.4, endSecond: 4.4 })], CreateCharacterNode);
  expect(screen.getByText("秒（间隔: 3.0s）")).toBeInTheDocument();
  expect(screen.getByText("请先在视频节点生成视频")).toBeInTheDocument();
  fireEvent.change(screen.getByTestId("startSecond"), { target: { value: "" } });
  expect(store.getState().nodes[0]?.settings.startSecond).toBe(0);
});
