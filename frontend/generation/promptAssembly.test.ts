import { afterEach, describe, expect, it, vi } from "vitest";
import type { ConnectionRecord, MarkerPoint, NodeRecord } from "../common/records";
import { buildCharacterAnglePrompt } from "./angles";
import { assemblePrompt, getLightingPrompt, type PromptAssemblyInput } from "./promptAssembly";
import { registerPromptExtensions } from "./promptExtensions";

const SUFFIX = ", highly cinematic, professional cinematography";

const node = (id: string, type: string, fields: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 200, height: 200, content: "", prompt: "", nodeName: id, ...fields, settings: { ...fields.settings },
});

/** The target is always "gen"; each source feeds its default port unless a port is named. */
function run(target: NodeRecord, sources: NodeRecord[], extra: Partial<PromptAssemblyInput> & { ports?: Record<string, string> } = {}) {
  const connections: ConnectionRecord[] = sources.map((s) => ({ id: `c-${s.id}`, from: s.id, to: target.id, inputType: extra.ports?.[s.id] }));
  return assemblePrompt({
    node: target, nodes: [target, ...sources], connections, connectedImages: [], currentModel: "nano-banana",
    makeMarkerMask: () => "MASK", measureImage: () => Promise.resolve({ width: 1024, height: 1024 }), ...extra,
  });
}

const agent = (id: string, outputContent: string) => node(id, "custom-agent", { settings: { outputContent } });
const text = (id: string, value: string) => node(id, "text-node", { settings: { text: value } });
const marker = (id: string, x: number, y: number, label: string, isAnalyzing = false): MarkerPoint => ({ id, x, y, label, isAnalyzing });

afterEach(() => {
  registerPromptExtensions({ buildCinemaPrompt: undefined, replaceMovementTags: undefined });
  vi.restoreAllMocks();
});

describe("prompt assembly: texts", () => {
  it.each([
    ["gen-image, empty prompt, nothing fed", "gen-image", "", [], "视频生成"],
    ["gen-video, empty prompt, text then agent", "gen-video", "  ", [agent("a", " fox "), text("t", "forest")], "forest\n\nfox"],
    ["gen-image, own prompt ignores upstream and agents", "gen-image", "cat", [agent("a", "fox"), text("t", "forest")], "cat"],
    ["other type appends agents, never upstream text", "generate-character-image", "hero", [text("t", "forest"), agent("a", "fox"), agent("b", "owl")], "hero\n\nfox\n\nowl"],
    ["other type with only an agent", "generate-character-image", "", [agent("a", "fox")], "fox"],
  ])("%s", async (_name, type, prompt, sources, expected) => {
    const result = await run(node("gen", type, { prompt }), sources);
    // A prompt made only of appended agent text differs from the base, so it takes the suffix.
    expect(result.prompt).toBe(type === "generate-character-image" ? expected + SUFFIX : expected);
    expect(result.hasAgentOutput).toBe(sources.some((s) => s.type === "custom-agent"));
  });

  it("reads only the default port, in connection order", async () => {
    const result = await run(node("gen", "gen-image"), [text("t1", "one"), text("t2", "two"), text("t3", "three")], { ports: { t2: "image_2", t1: "default" } });
    expect(result.prompt).toBe("one\n\nthree");
  });

  it.each([
    ["gen-image", "nano-banana", "a @1 and @2 with @5 and @0", "a 图片1 and 图片2 with @5 and @0"],
    ["gen-video", "veo3", "move @3", "move 图片3"],
    ["gen-image", "grok-imagine", "a @2", "a @2"],
    ["generate-character-image", "nano-banana", "a @2", "a @2"],
  ])("picture mentions on %s with %s", async (type, currentModel, prompt, expected) => {
    const result = await run(node("gen", type, { prompt }), [], { connectedImages: ["a.png", "b.png", "c.png"], currentModel });
    expect(result.prompt).toBe(expected);
  });

  it("replaces movement tags and joins cinema prompts through the registered helpers", async () => {
    const presets = new Map([["推镜", "slow dolly in"]]);
    registerPromptExtensions({
      replaceMovementTags: (t) => t.replace(/【(?:[^】]*：)?([^】]+)】/g, (whole, name: string) => presets.get(name) ?? whole),
      buildCinemaPrompt: (config) => (config as { lens?: string }).lens ?? "",
    });
    const known = await run(node("gen", "gen-image", { prompt: "a cat 【运镜：推镜】" }), []);
    expect(known.prompt).toBe(`a cat slow dolly in${SUFFIX}`);
    const unknown = await run(node("gen", "gen-image", { prompt: "a cat 【飞天】" }), []);
    expect(unknown.prompt).toBe("a cat 【飞天】");

    const camera = node("cam", "professional-camera", { settings: { cinemaConfig: { lens: "35mm lens" } } });
    const blank = node("cam2", "professional-camera", { settings: { cinemaConfig: {} } });
    const own = node("gen", "gen-image", { prompt: "a cat", settings: { cinemaConfig: { lens: "anamorphic" } } });
    expect((await run(own, [camera, blank])).prompt).toBe(`a cat, 35mm lens, anamorphic${SUFFIX}`);
  });

  it("puts the angle prompt in place of the default video prompt and carries its metadata", async () => {
    const multiAngle = { rotation: 90, tilt: 0, scale: 1, isActive: true };
    const image = node("img", "input-image", { content: "a.png", settings: { multiAngle } });
    const result = await run(node("gen", "gen-video"), [image]);
    expect(result.prompt).toBe(buildCharacterAnglePrompt(multiAngle).augmentedPrompt + SUFFIX);
    expect(result.angleActive).toBe(true);
    expect(result.angleMetadata).toEqual({ rotation: 90, tilt: 0, scale: 1, sceneMode: undefined, needsControlNetReduction: false });

    // Several active sources: the last wins.
    const building = node("img2", "input-image", { settings: { multiAngle: { ...multiAngle, sceneMode: "architecture" } } });
    const both = await run(node("gen", "gen-image", { prompt: "a hall" }), [image, building]);
    expect(both.prompt).toMatch(/^\(Complete spatial reconstruction:1\.3\), .*, a hall, highly cinematic/);
    expect(both.angleMetadata).toEqual({ rotation: 90, tilt: 0, scale: 1, sceneMode: "architecture", needsControlNetReduction: true });
  });

  it("appends the lighting of image sources after the prompt", async () => {
    const lighting = { isActive: true, direction: "back", hardness: "hard", brightness: 50, color: "#ffffff" };
    const image = node("img", "input-image", { settings: { lighting } });
    const off = node("img2", "input-image", { settings: { lighting: { ...lighting, isActive: false } } });
    const result = await run(node("gen", "gen-image", { prompt: "a cat" }), [image, off]);
    expect(result.prompt).toBe(`a cat, ${getLightingPrompt(lighting)}`);
    expect(result.hasLighting).toBe(true);
  });
});

describe("prompt assembly: side data", () => {
  it("gives one marker block per source, positions against 1024, masks at the measured size", async () => {
    const big = node("big", "input-image", { content: "big.png", markers: [marker("m1", 25, 50, "hat"), marker("m2", 10, 10, " "), marker("m3", 80, 20, "bird", true)] });
    const second = node("second", "input-image", { content: "second.png", markers: [marker("m4", 33.3, 66.6, "cup"), marker("m5", 50, 50, "plate")] });
    const maker = vi.fn(() => "MASK");
    const result = await run(node("gen", "gen-image", { prompt: "edit" }), [big, second], { makeMarkerMask: maker, measureImage: () => Promise.resolve({ width: 2048, height: 1536 }) });
    expect(result.prompt).toBe(
      "edit\n\n"
      + "1. [位置: (256, 512)像素 / (25%, 50%)从左上角] hat\n\n"
      + "1. [位置: (341, 682)像素 / (33%, 67%)从左上角] cup\n2. [位置: (512, 512)像素 / (50%, 50%)从左上角] plate",
    );
    expect(maker).toHaveBeenNthCalledWith(1, 2048, 1536, [{ x: 0.25, y: 0.5, label: "hat" }]);
    expect(result.markerMasks).toEqual([
      { nodeId: "big", mask: "MASK", width: 2048, height: 1536, markerCount: 1 },
      { nodeId: "second", mask: "MASK", width: 2048, height: 1536, markerCount: 2 },
    ]);
    expect(result.hasMarkers).toBe(true);
  });

  it("measures an unloadable image as 1024 square and leaves out a mask that cannot be drawn", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const a = node("a", "input-image", { content: "broken.png", markers: [marker("m1", 50, 50, "sun")] });
    const b = node("b", "input-image", { content: "b.png", markers: [marker("m2", 50, 50, "moon")] });
    const maker = vi.fn((width: number) => {
      if (width === 640) throw new Error("无法创建Canvas上下文");
      return "MASK";
    });
    const measureImage = (url: string) => (url === "broken.png" ? Promise.reject(new Error("load failed")) : Promise.resolve({ width: 640, height: 480 }));
    const result = await run(node("gen", "gen-image", { prompt: "x" }), [a, b], { makeMarkerMask: maker, measureImage });
    expect(result.markerMasks).toEqual([{ nodeId: "a", mask: "MASK", width: 1024, height: 1024, markerCount: 1 }]);
    expect(result.prompt).toContain("] sun\n\n1. [位置: (512, 512)像素 / (50%, 50%)从左上角] moon");
    expect(error).toHaveBeenCalled();
  });

  it("lists text edits under their heading, skipping data that does not parse", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const modifications = [{ originalText: "SALE", newText: "特价" }, { originalText: "2023", newText: "2024" }];
    const edited = node("e", "input-image", { settings: { textEditData: JSON.stringify({ modifications }) } });
    const broken = node("b", "input-image", { settings: { textEditData: "{not json" } });
    const result = await run(node("gen", "gen-image", { prompt: "poster" }), [edited, broken]);
    expect(result.prompt).toBe('poster\n\n文字编辑要求：\n1. 将"SALE"修改为"特价"\n2. 将"2023"修改为"2024"');
    expect(result.hasTextEdits).toBe(true);
    expect(error).toHaveBeenCalledTimes(1);
  });

  it("parses the storyboard of the first default connection only, null with an error when it does not parse", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const board = (id: string, jsonData: string) => node(id, "storyboard-node", { settings: { jsonData } });
    const good = await run(node("gen", "gen-video"), [board("s", '{"shots":[1]}')]);
    expect(good.storyboardJsonData).toEqual({ shots: [1] });
    expect(good.prompt).toBe('{"shots":[1]}');
    expect((await run(node("gen", "gen-video"), [text("t", "a"), board("s", '{"shots":[1]}')])).storyboardJsonData).toBeNull();
    expect(error).not.toHaveBeenCalled();
    const bad = await run(node("gen", "gen-video", { prompt: "go" }), [board("s", "{oops")]);
    expect(bad.storyboardJsonData).toBeNull();
    expect(bad.prompt).toBe("go");
    expect(error).toHaveBeenCalledTimes(1);
  });

  it("reports nothing present for a bare prompt", async () => {
    const result = await run(node("gen", "gen-image", { prompt: "a cat" }), []);
    expect(result).toEqual({
      prompt: "a cat", angleActive: false, angleMetadata: null, storyboardJsonData: null, markerMasks: [],
      hasMarkers: false, hasTextEdits: false, hasLighting: false, hasAgentOutput: false,
    });
  });
});
