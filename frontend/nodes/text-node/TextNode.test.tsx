import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeAnswer } from "../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../common/modelConfig";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { EditorStoreContext, FrameServicesContext } from "../../editor/context";
import type { FrameServices } from "../../editor/frameServices";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { useNode } from "../../editor/useNode";
import { apiConfigStore } from "../../generation/apiConfigStore";
import { fakeScope } from "../../test-fakes";
import { textRunTiming } from "../story/textRun";
import { TextNode } from "./TextNode";

const KEY = "sk-text-node";
const chat: ModelConfig = { id: "chat-a", provider: "ChatCo", modelName: "chat-model-a", type: "Chat", key: KEY, url: "" };
const pictures = ["data:image/png;base64,AAAA", "data:image/png;base64,BBBB", "data:image/png;base64,CCCC"];

let store: EditorStore;
let alerts: string[];
let savedConfigs: ModelConfig[];

const node = (id: string, type: string, over: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 300, height: 300, content: "", prompt: "", nodeName: id, settings: {}, ...over,
});
const link = (from: string, to: string): ConnectionRecord => ({ id: `${from}>${to}`, from, to });
const get = (id: string) => store.getState().nodes.find((n) => n.id === id) as NodeRecord;

function Live() {
  const { node: n } = useNode("t");
  return n ? <TextNode node={n} isDark renderQuality="high" /> : null;
}

function mount(nodes: NodeRecord[], connections: ConnectionRecord[]) {
  store.getState().setNodes(nodes);
  store.getState().setConnections(connections);
  const services = { apiConfigs: [chat], startHoldToDrag: () => undefined } as unknown as FrameServices;
  return render(
    <EditorStoreContext.Provider value={store}>
      <FrameServicesContext.Provider value={services}><Live /></FrameServicesContext.Provider>
    </EditorStoreContext.Provider>,
  );
}

/** Three pictures into the text node, which feeds a gen-image node. */
function mountPictures(textSettings: Record<string, unknown> = {}) {
  const images = pictures.map((content, i) => node(`img${i + 1}`, "input-image", { content }));
  return mount(
    [...images, node("t", "text-node", { settings: textSettings }), node("g", "gen-image", { prompt: "old prompt" })],
    [...images.map((n) => link(n.id, "t")), link("t", "g")],
  );
}

const script = (answers: FakeAnswer[]) => fakeScope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers });
const event = (content: string) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;
const chatRequests = async () => (await fakeScope.requests()).filter((r) => r.path === "/v1/chat/completions");

beforeEach(async () => {
  store = createEditorStore({ storage: null });
  alerts = [];
  savedConfigs = apiConfigStore.configs;
  apiConfigStore.configs = [chat];
  vi.spyOn(window, "alert").mockImplementation((m?: unknown) => void alerts.push(String(m)));
  vi.spyOn(console, "warn").mockImplementation(() => {});
  await fakeScope.clearRequests();
});
afterEach(() => {
  apiConfigStore.configs = savedConfigs;
  textRunTiming.idleMs = 180_000;
  vi.restoreAllMocks();
});

describe("text node run", () => {
  it("sends the pictures in the dragged order, streams, and writes the cleaned answer into itself and the gen-image", async () => {
    const body = event("Here is the prompt: A red") + event(" fox") + "data: [DONE]\n";
    const cut = body.indexOf("fox") - 5; // the second event arrives cut inside its line
    await script([{ chunks: [{ text: body.slice(0, cut) }, { text: body.slice(cut), delayMs: 300 }] }]);
    mountPictures();

    // Dragging picture 3 onto picture 1 gives the order 3, 1, 2.
    const thumbs = () => screen.getAllByLabelText(/^图片 \d$/);
    fireEvent.mouseDown(thumbs()[2]!);
    fireEvent.mouseUp(thumbs()[0]!);
    expect(get("t").settings.inputItemOrder).toEqual([pictures[2], pictures[0], pictures[1]]);
    expect(thumbs().map((t) => t.getAttribute("data-item-url"))).toEqual([pictures[2], pictures[0], pictures[1]]);

    const runButton = screen.getByRole("button", { name: "运行" });
    fireEvent.click(runButton);
    fireEvent.click(runButton); // ignored while the first run goes
    await screen.findByRole("button", { name: "分析中..." });
    // the part received so far shows while the rest is on its way
    await waitFor(() => expect((screen.getByRole("textbox") as HTMLTextAreaElement).value).toBe("Here is the prompt: A red"));
    await waitFor(() => expect(get("t").settings.text).toBe("A red fox"));

    const sent = await chatRequests();
    expect(sent).toHaveLength(1);
    expect(sent[0]!.headers.authorization).toBe(`Bearer ${KEY}`);
    const json = sent[0]!.json as { model: string; max_tokens: number; temperature: number; stream: boolean; messages: { role: string; content: unknown }[] };
    expect({ model: json.model, max_tokens: json.max_tokens, temperature: json.temperature, stream: json.stream }).toEqual({
      model: "chat-model-a", max_tokens: 16000, temperature: 0.7, stream: true,
    });
    const user = json.messages[1]!.content as Array<{ type: string; image_url?: { url: string; detail: string }; text?: string }>;
    expect(user.slice(0, 3)).toEqual([pictures[2], pictures[0], pictures[1]].map((url) => ({ type: "image_url", image_url: { url, detail: "high" } })));
    expect(user[3]!.text).toBe(
      "【任务】\n请基于这张图片，生成一个适合AI绘画的详细提示词（Prompt）。要求：保留图片的核心视觉元素、风格、氛围，输出格式为单段连贯的提示词文本。\n\n【说明】上方已提供 3 张参考图片，请严格按照任务要求完成，直接输出结果，不要描述媒体内容。",
    );
    expect(get("t")).toMatchObject({ prompt: "A red fox", settings: { aiGenerated: true, textNodeHasImageInput: true } });
    expect(get("g").prompt).toBe("A red fox");
    expect((screen.getByRole("textbox") as HTMLTextAreaElement).value).toBe("A red fox");
    expect(screen.getByRole("button", { name: "运行" })).toBeTruthy();
    expect(alerts).toEqual([]);

    // Typing clears the mark; "×" on the first thumb drops the connection of picture 3.
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "mine" } });
    expect(get("t")).toMatchObject({ prompt: "mine", settings: { text: "mine", aiGenerated: false } });
    fireEvent.click(screen.getAllByTitle("取消引用")[0]!);
    expect(store.getState().connections.map((c) => c.from)).toEqual(["img1", "img2", "t"]);
  });

  it.each<[string, FakeAnswer[], string]>([
    ["413", [{ status: 413, json: { error: { message: "too large" } } }], "AI 分析失败: API 请求失败: 413"],
    ["500", [{ status: 500, text: "boom" }], "AI 分析失败: API 请求失败: 500"],
    ["a hang before the headers", [{ hang: true }], "AI 分析失败: 响应超时"],
    ["a hang after the first event", [{ chunks: [{ text: event("A") }, { text: event("B"), delayMs: 5_000 }] }], "AI 分析失败: 响应超时"],
    ["an empty answer", [{ chunks: [{ text: event("  ") + "data: [DONE]\n" }] }], "AI 分析失败: AI 未返回有效内容"],
  ])("%s fails with its text and keeps the previous text", async (_, answers, alert) => {
    textRunTiming.idleMs = 400;
    await script(answers);
    mountPictures({ text: "previous", aiGenerated: true });
    fireEvent.click(screen.getByRole("button", { name: "运行" }));
    await waitFor(() => expect(alerts).toEqual([alert]), { timeout: 4_000 });
    await screen.findByRole("button", { name: "运行" });
    expect(get("t")).toMatchObject({ prompt: "", settings: { text: "previous", aiGenerated: true } });
    expect(get("g").prompt).toBe("old prompt");
    expect((screen.getByRole("textbox") as HTMLTextAreaElement).value).toBe("previous");
  });

  it("falls back to a plain JSON reply, and asks for a key when there is none", async () => {
    await script([{ json: { choices: [{ message: { content: "提示词：雪地狐狸" } }] } }]);
    mountPictures();
    fireEvent.click(screen.getByRole("button", { name: "运行" }));
    await waitFor(() => expect(get("t").settings.text).toBe("雪地狐狸"));

    apiConfigStore.configs = [{ ...chat, key: "" }];
    const before = (await chatRequests()).length;
    fireEvent.click(screen.getByRole("button", { name: "运行" }));
    expect(alerts).toEqual(["请先配置 API Key"]);
    expect(await chatRequests()).toHaveLength(before);
  });
});

describe("text node upstream text", () => {
  it("with a text source and no media, the area is empty, read-only, and has no run controls", () => {
    mount(
      [node("up", "text-node", { settings: { text: "  from upstream  " } }), node("t", "text-node", { prompt: "own", settings: { text: "own" } })],
      [link("up", "t")],
    );
    const area = screen.getByRole("textbox") as HTMLTextAreaElement;
    expect([area.value, area.readOnly, area.placeholder]).toEqual(["", true, "文字由上游节点提供"]);
    expect(screen.getByText("上游已连接: 文字节点(1个)")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "运行" })).toBeNull();
    expect(area.dataset).toMatchObject({ scrollable: "true", nodeId: "t", nodeType: "text-node" });
  });

  it("an answer stays shown over the upstream text until the user types", async () => {
    mount(
      [node("up", "novel-input", { prompt: "novel" }), node("t", "text-node", { settings: { text: "answer", aiGenerated: true } })],
      [link("up", "t")],
    );
    const area = screen.getByRole("textbox") as HTMLTextAreaElement;
    expect([area.value, area.readOnly]).toEqual(["answer", false]);
    act(() => void fireEvent.change(area, { target: { value: "typed" } }));
    expect([area.value, area.readOnly]).toEqual(["", true]);
  });
});
