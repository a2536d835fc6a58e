import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ModelConfig } from "../../../common/modelConfig";
import { fakeScope } from "../../../test-fakes";
import { analysisPrompt, describeMarker, parseDescription } from "./markerAnalysis";
import type { MarkerRecord } from "./toolProps";

const PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const relay = fakeScope.endpoints.DEFAULT_BASE_URL;
const marker: MarkerRecord = { id: "m", x: 12.345, y: 67.8, label: "未分析", mainLabel: "小猫" };
const model = (over: Partial<ModelConfig> = {}): ModelConfig => ({ id: "c1", provider: "relay", modelName: "vision-1", type: "Chat", key: "sk-own-key", url: "", ...over });
const chat = (content: string) => ({ status: 200, json: { choices: [{ message: { content } }] } });

let logged: string[] = [];
beforeEach(async () => {
  await fakeScope.clearRequests();
  logged = [];
  for (const level of ["log", "info", "warn", "error", "debug"] as const) {
    vi.spyOn(console, level).mockImplementation((...parts: unknown[]) => void logged.push(parts.map(String).join(" ")));
  }
});
afterEach(() => vi.restoreAllMocks());

const script = (answer: object) => fakeScope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers: [answer] });

describe("describeMarker against a relay", () => {
  it("posts the picture then the prompt to the model's own base, trailing slashes dropped, key in the header only", async () => {
    await script(chat('好的，结果如下：{"main": "汽车", "part": "车轮", "detail": "金属螺丝"} 希望有帮助'));
    const d = await describeMarker({ marker, imageUrl: PIXEL, model: model({ url: `${relay}//` }), globalApiKey: "sk-global" });
    expect(d).toEqual({ main: "汽车", part: "车轮", detail: "金属螺丝" });
    const [req] = (await fakeScope.requests()).filter((r) => r.method === "POST");
    expect(req?.path).toBe("/v1/chat/completions");
    expect(req?.headers.authorization).toBe("Bearer sk-own-key");
    expect(req?.headers["content-type"]).toBe("application/json");
    expect(req?.json).toEqual({
      model: "vision-1",
      messages: [{ role: "user", content: [{ type: "image_url", image_url: { url: PIXEL } }, { type: "text", text: analysisPrompt(12.345, 67.8) }] }],
      stream: false,
    });
    expect(analysisPrompt(12.345, 67.8)).toMatch(/^请分析图片中坐标 \(12\.3%, 67\.8%\) 位置的内容。/);
  });

  it("without a base or name of its own uses the default relay, the global key and the default model; a URL picture goes as data", async () => {
    await script(chat('{"main":"a","part":"b","detail":"c"}'));
    await describeMarker({ marker, imageUrl: `${fakeScope.origin}/media/image.png`, model: model({ key: "", modelName: "" }), globalApiKey: "sk-global" });
    const [req] = (await fakeScope.requests()).filter((r) => r.method === "POST");
    expect(req?.headers.authorization).toBe("Bearer sk-global");
    const body = req?.json as { model: string; messages: { content: { image_url?: { url: string } }[] }[] };
    expect(body.model).toBe("gemini-3-pro-preview");
    expect(body.messages[0]?.content[0]?.image_url?.url).toMatch(/^data:image\/png;base64,/);
  });

  it.each([
    ["the reply text", { status: 500, text: "upstream exploded" }, "upstream exploded"],
    ["the status when the reply is empty", { status: 500, text: "" }, "API 错误: 500"],
    ["an answer without content", { status: 200, json: { choices: [] } }, "API 返回空内容"],
    ["an echoed key blanked out", { status: 401, text: "bad key sk-own-key" }, "bad key ***"],
  ])("a failure gives %s", async (_, answer, message) => {
    await script(answer);
    await expect(describeMarker({ marker, imageUrl: PIXEL, model: model({ url: relay }), globalApiKey: "" })).rejects.toThrow(message);
    expect(logged.some((l) => l.includes("sk-own-key"))).toBe(false);
  });

  it("asks for a key before sending anything", async () => {
    await expect(describeMarker({ marker, imageUrl: PIXEL, model: model({ key: "", url: relay }), globalApiKey: "" })).rejects.toThrow("请先配置 API Key");
    expect((await fakeScope.requests()).filter((r) => r.method === "POST")).toEqual([]);
  });
});

describe("parseDescription", () => {
  it("an answer that is not JSON still describes the marker", () => {
    const prose = "这是一只坐在窗台上的橘色小猫，阳光洒在它的毛发上，背景是模糊的城市街景和几栋高楼。";
    expect(parseDescription(prose, "小猫")).toEqual({ main: "小猫", part: "部件", detail: prose.slice(0, 50) });
    expect(parseDescription("{broken", undefined)).toEqual({ main: "图片", part: "部件", detail: "{broken" });
  });
});
