import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, type FakeAnswer, type FakeScope } from "../../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../../common/modelConfig";
import { fakeScope } from "../../../test-fakes";
import type { TextEditState } from "./textEditModel";
import { imageBase64, recognitionTarget } from "./textRecognition";
import { TextEdit } from "./TextEditor";

// The picture as the node hands it over; recognition posts its base64 part.
const IMAGE = "data:image/png;base64,iVBORw0KGgo=";
const REGIONS = {
  regions: [
    { text: "旧标题", bbox: { x: 0.1, y: 0.1, width: 0.5, height: 0.1 } },
    { text: "副标题", bbox: { x: 0.1, y: 0.4 } },
  ],
};
const chatAnswer = (content: string): FakeAnswer => ({ json: { choices: [{ message: { content } }] } });

let scope: FakeScope;
let alerts: string[];

beforeEach(async () => {
  scope = await createScope(fakeScope.origin);
  alerts = [];
  vi.spyOn(window, "alert").mockImplementation((m?: unknown) => void alerts.push(String(m)));
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await scope.remove();
});

const chatModel = (over: Partial<ModelConfig> = {}): ModelConfig => ({
  id: "gpt-4o", provider: "GPT-4o", modelName: "gpt-4o-2024", type: "Chat", key: "sk-own", url: `${scope.endpoints.DEFAULT_BASE_URL}/`, ...over,
});

function open(saved?: TextEditState, configs: ModelConfig[] = [chatModel()], globalApiKey = "sk-global") {
  const states: TextEditState[] = [];
  const generated: string[] = [];
  const onClose = vi.fn();
  render(
    <TextEdit
      imageContent={IMAGE}
      imageMimeType="image/png"
      isDark={false}
      apiConfigs={configs}
      globalApiKey={globalApiKey}
      savedState={saved}
      onStateChange={(s) => states.push(s)}
      onGenerated={(d) => generated.push(d)}
      onClose={onClose}
    />,
  );
  return { states, generated, onClose, last: () => states[states.length - 1]! };
}

const answerWith = (answers: FakeAnswer[]) => scope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers });
const recognize = async (label = "开始识别文字") => {
  fireEvent.click(screen.getByRole("button", { name: label }));
  await waitFor(() => expect(alerts).toHaveLength(1));
};

describe("recognition against the chat endpoint", () => {
  it("posts the picture with the OCR prompt and reads an answer wrapped in a code fence", async () => {
    await answerWith([chatAnswer("好的：\n```json\n" + JSON.stringify(REGIONS) + "\n```")]);
    const tool = open();
    await recognize();
    expect(alerts).toEqual(["识别完成！共识别到 2 个文字区域"]);
    expect(tool.last().detectedRegions).toEqual([
      REGIONS.regions[0],
      { text: "副标题", bbox: { x: 0.1, y: 0.4, width: 0.1, height: 0.05 } },
    ]);
    expect(tool.last().selectedLLMModel).toBe("gpt-4o");

    const [request] = await scope.requests();
    expect(request!.headers.authorization).toBe("Bearer sk-own");
    expect(request!.headers["content-type"]).toBe("application/json");
    const body = request!.json as { model: string; messages: { role: string; content: { type: string; text?: string; image_url?: { url: string } }[] }[] };
    expect(body).toMatchObject({ model: "gpt-4o-2024", max_tokens: 16000, temperature: 0.3, response_format: { type: "json_object" } });
    expect(body.messages).toHaveLength(1);
    expect(body.messages[0]!.content.map((p) => p.type)).toEqual(["text", "image_url"]);
    expect(body.messages[0]!.content[0]!.text).toMatch(/^你是一个专业的OCR文字识别助手。请分析图片中的所有文字区域。/);
    expect(body.messages[0]!.content[1]!.image_url!.url).toBe(IMAGE);
    expect(screen.getByRole("button", { name: "重新识别文字" })).toBeEnabled();
  });

  it.each([
    ["a 401", { status: 401, text: "bad key" }, "识别失败: 文字识别失败 (401): bad key"],
    ["an answer without braces", chatAnswer("图中没有文字"), "识别失败: 无法解析识别结果"],
    ["an answer without content", { json: { choices: [] } }, "识别失败: LLM未返回识别结果"],
    ["no regions", chatAnswer('{"regions": []}'), "未识别到文字区域"],
  ] as const)("keeps the earlier regions after %s", async (_name, answer, alert) => {
    const saved: TextEditState = { detectedRegions: [{ text: "留下", bbox: { x: 0.2, y: 0.2, width: 0.2, height: 0.1 } }], selectedRegions: [], selectedLLMModel: "gpt-4o" };
    await answerWith([answer]);
    const tool = open(saved);
    await recognize("重新识别文字");
    expect(alerts).toEqual([alert]);
    expect(tool.last().detectedRegions).toEqual(saved.detectedRegions);
    expect(screen.getByRole("button", { name: "重新识别文字" })).toBeEnabled();
  });

  it("asks for a key before sending anything", async () => {
    open(undefined, [chatModel({ key: "" })], "");
    await recognize();
    expect(alerts).toEqual(["请先配置 API Key"]);
    expect(await scope.requests()).toEqual([]);
  });

  it("keeps the key out of the failure it shows and logs", async () => {
    await answerWith([{ status: 500, text: "upstream down" }]);
    open(undefined, [chatModel({ key: "sk-secret-own" })]);
    await recognize();
    expect(alerts).toEqual(["识别失败: 文字识别失败 (500): upstream down"]);
    expect(vi.mocked(console.error).mock.calls.flat().join("\n")).not.toContain("sk-secret");
  });

  it("falls back to the default relay and the global key for an entry without its own", () => {
    expect(recognitionTarget([chatModel({ url: " ", key: "" })], "gpt-4o", "sk-global")).toEqual({
      id: "gpt-4o", model: "gpt-4o-2024", baseUrl: fakeScope.endpoints.DEFAULT_BASE_URL, apiKey: "sk-global",
    });
  });
});

describe("the picture's bytes", () => {
  it("takes a data URL's own text and fetches any other URL", async () => {
    await scope.script({ family: "relay", method: "GET", path: "/pic.png", answers: [{ base64: "iVBORw0KGgo=", headers: { "content-type": "image/png" } }] });
    expect(await imageBase64(IMAGE)).toBe("iVBORw0KGgo=");
    expect(await imageBase64(`${scope.endpoints.DEFAULT_BASE_URL}/pic.png`)).toBe("iVBORw0KGgo=");
  });

  it.each([
    ["a data URL without a comma", "data:image/png;base64", "无效的 data URL 格式"],
    ["a URL that answers 404", "/missing.png", "读取 blob URL 失败: HTTP 404"],
  ])("refuses %s", async (_name, url, message) => {
    await scope.script({ family: "relay", method: "GET", path: "/missing.png", answers: [{ status: 404, text: "no" }] });
    await expect(imageBase64(url.startsWith("/") ? scope.endpoints.DEFAULT_BASE_URL + url : url)).rejects.toThrow(message);
  });
});

describe("editing and output", () => {
  const saved: TextEditState = { detectedRegions: [{ text: "旧标题", bbox: { x: 0.1, y: 0.1, width: 0.5, height: 0.1 } }, { text: "二", bbox: { x: 0.1, y: 0.5, width: 0.2, height: 0.1 } }], selectedRegions: [], selectedLLMModel: "" };

  it("selects, rewrites and hands over only the modified regions, then closes", () => {
    const tool = open(saved);
    expect(screen.getByText("点击图片选择要修改的文字")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "输出修改数据" })).toBeDisabled();
    const [first, second] = screen.getAllByTestId("text-edit-detected");
    fireEvent.pointerDown(first!, { button: 0 });
    fireEvent.pointerDown(second!, { button: 0 });
    expect(screen.getByText("已选中的文字 (2)")).toBeInTheDocument();
    expect(screen.queryAllByTestId("text-edit-detected")).toHaveLength(0);
    const [input] = screen.getAllByPlaceholderText("输入新文字");
    fireEvent.change(input!, { target: { value: "新标题" } });
    expect(screen.getByText("✓ 已修改")).toBeInTheDocument();
    expect(tool.last().selectedRegions.map((r) => r.isModified)).toEqual([true, false]);

    fireEvent.click(screen.getByRole("button", { name: "输出修改数据" }));
    expect(JSON.parse(tool.generated[0]!)).toEqual({
      originalImage: IMAGE,
      modifications: [{ originalText: "旧标题", newText: "新标题", bbox: REGIONS.regions[0]!.bbox }],
    });
    expect(alerts).toEqual(["文字修改数据已准备好，请连接到AI绘画节点生成图片"]);
    expect(tool.onClose).toHaveBeenCalledOnce();
  });

  it("moves a box by the pointer's travel over the shown picture, and only a click without a drag toggles the focus", () => {
    const tool = open(saved);
    vi.spyOn(HTMLImageElement.prototype, "getBoundingClientRect").mockReturnValue({ left: 0, top: 0, width: 200, height: 100 } as DOMRect);
    fireEvent.pointerDown(screen.getAllByTestId("text-edit-detected")[0]!, { button: 0 });
    const box = screen.getByTestId("text-edit-selected");
    const focused = () => box.className.includes("amber");
    expect(focused()).toBe(true);
    fireEvent.pointerDown(box, { button: 0, clientX: 10, clientY: 10 });
    fireEvent.pointerUp(box, { clientX: 10, clientY: 10 });
    fireEvent.click(box);
    expect(focused()).toBe(false);
    fireEvent.pointerDown(box, { button: 0, clientX: 10, clientY: 10 });
    fireEvent.pointerMove(box, { clientX: 50, clientY: 20 });
    fireEvent.pointerUp(box, { clientX: 50, clientY: 20 });
    fireEvent.click(box);
    expect(focused()).toBe(false);
    const moved = tool.last().selectedRegions[0]!.bbox;
    expect(moved.x).toBeCloseTo(0.3, 10);
    expect(moved.y).toBeCloseTo(0.2, 10);
    // Well past the right edge: the box stops there.
    fireEvent.pointerDown(box, { button: 0, clientX: 0, clientY: 0 });
    fireEvent.pointerMove(box, { clientX: 500, clientY: 0 });
    fireEvent.pointerUp(box, { clientX: 500, clientY: 0 });
    expect(tool.last().selectedRegions[0]!.bbox.x).toBeCloseTo(0.5, 10);
  });

  it("restores saved work, chooses the first chat model without a saved one, and zooms within its limits", () => {
    const tool = open(saved, [chatModel({ id: "img", type: "Image" }), chatModel({ id: "c1", provider: "" }), chatModel({ id: "c2" })]);
    expect(tool.states[0]).toEqual({ ...saved, selectedLLMModel: "c1" });
    expect(screen.getByRole("option", { name: "gpt-4o-2024" })).toBeInTheDocument();
    expect(screen.queryByRole("option", { name: "img" })).toBeNull();
    const view = screen.getByTestId("text-edit-view");
    act(() => {
      for (let i = 0; i < 20; i++) view.dispatchEvent(new WheelEvent("wheel", { deltaY: 100, bubbles: true, cancelable: true }));
    });
    expect(screen.getByText("图片缩放: 5% (滚轮缩放，左键拖动)")).toBeInTheDocument();
    for (let i = 0; i < 15; i++) fireEvent.click(screen.getByRole("button", { name: "+" }));
    expect(screen.getByText("图片缩放: 300% (滚轮缩放，左键拖动)")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "重置" }));
    expect(screen.getByText("图片缩放: 100% (滚轮缩放，左键拖动)")).toBeInTheDocument();
  });

  it("shows the set-up hint when there is no chat model", () => {
    open(undefined, []);
    expect(screen.getByText("请先识别文字")).toBeInTheDocument();
    expect(screen.getByRole("option", { name: "请先在设置中配置 Chat 模型" })).toBeInTheDocument();
    expect(screen.getByText('⚠️ 请先在"模型接口配置"中添加至少一个 Chat 模型（如 Gemini、GPT-4o、Claude 等）')).toBeInTheDocument();
  });
});
