import { describe, expect, it } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../../../common/records";
import { bottomBarControls, chooseBarOption, forcedProPatch } from "./barControls";
import {
  appendCharacter, KLING_O1_CUT_ALERT, klingO1CutLinks, klingV3Width, mentionsCharacter, nextCharacterPage, parseOw, removeCharacter,
  rewriteKlingMarkers, savePromptLibraryEntry,
} from "./familyRules";
import { linkedMaterials, syncedMaterials, uploadedMaterial } from "./seedanceMaterials";

const node = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 320, height: 300, content: "", prompt: "", settings: {}, nodeName: "", ...extra,
});
const link = (from: string, to: string, inputType?: string): ConnectionRecord => ({ id: `${from}>${to}`, from, to, ...(inputType ? { inputType } : {}) });
const ids = (type: string, model: string, settings: Record<string, unknown> = {}) => bottomBarControls(type, model, settings).map((c) => c.id);

describe("bottom bar", () => {
  it.each([
    ["gen-image", "mj-v7", ["model", "mjVersion", "ratio", "run", "collapse"]],
    ["gen-image", "gpt-image", ["model", "ratio", "quality", "batchSize", "async", "run", "collapse"]],
    ["gen-image", "nano-banana", ["model", "ratio", "resolution", "batchSize", "async", "run", "collapse"]],
    ["gen-image", "wan-2.6-image-official", ["model", "ratio", "run", "collapse"]],
    ["gen-video", "mj-video", ["model", "ratio", "duration", "run", "collapse"]],
    ["gen-video", "veo3.1-fast", ["model", "ratio", "duration", "veo-res", "frames", "run", "collapse"]],
    ["gen-video", "vidu-2.0", ["model", "ratio", "duration", "vidu-res", "frames", "run", "collapse"]],
    ["gen-video", "seedance-1.5-pro", ["model", "ratio", "duration", "seedance-res", "seedance-audio", "frames", "run", "collapse"]],
    ["gen-video", "hailuo-2.0", ["model", "ratio", "duration", "hailuo-res", "frames", "run", "collapse"]],
    ["gen-video", "sora-2-pro", ["model", "ratio", "duration", "hd", "run", "collapse"]],
    ["gen-video", "wan-2.6", ["model", "ratio", "duration", "wan26-res", "wan26-audio", "wan26-multishot", "run", "collapse"]],
    ["gen-video", "kling-v2-6-pro", ["model", "ratio", "duration", "frames", "kling-v26-res", "kling-v26-sound", "run", "collapse"]],
    ["gen-video", "kling-v3", ["model", "ratio", "duration", "frames", "kling-v3-res", "kling-v3-sound", "kling-subjects", "run", "collapse"]],
    ["gen-video", "kling-o1", ["model", "ratio", "duration", "kling-subjects", "kling-video", "kling-images", "run", "collapse"]],
  ])("%s %s", (type, model, expected) => {
    expect(ids(type, model)).toEqual(expected);
  });

  it("shows values, tooltips and defaults", () => {
    const by = (type: string, model: string, settings: Record<string, unknown>, id: string) => bottomBarControls(type, model, settings).find((c) => c.id === id);
    expect(by("gen-image", "mj-v7", { mjVersion: "--niji 5" }, "mjVersion")?.value).toBe("Niji V5");
    expect(by("gen-image", "mj-v7", {}, "mjVersion")?.options).toHaveLength(9);
    expect(by("gen-video", "kling-v2-6", { duration: "99s" }, "duration")?.value).toBe("5s");
    expect(by("gen-video", "sora-2-pro", { duration: "25s", isHD: true }, "hd")).toMatchObject({ checked: false, disabled: true, tooltip: "HD仅支持10s和15s时长" });
    expect(by("gen-video", "sora-2-pro", { isHD: true }, "hd")).toMatchObject({ checked: true, disabled: false, tooltip: "HD模式" });
    expect(by("gen-video", "hailuo-2.0", { veoFramesMode: true }, "hailuo-res")?.options?.map((o) => o.value)).toEqual(["768P", "1080P"]);
    expect(by("gen-video", "wan-2.6", { wan26AudioConfig: "upload", wan26AudioFile: { assetId: "a", name: "x.mp3" } }, "wan26-audio")).toMatchObject({ value: "音频✓", tooltip: "x.mp3" });
    expect(by("gen-video", "kling-o1", { klingSubjects: ["a", "b"] }, "kling-subjects")).toMatchObject({ value: "2", tooltip: "已选择 2 个主体" });
    expect(by("gen-video", "kling-v3", {}, "kling-subjects")?.tooltip).toBe("选择可灵主体（主体库）");
    expect(by("gen-image", "gpt-image", { batchCount: 4 }, "batchSize")?.value).toBe("4张");
    expect(by("gen-image", "gpt-image", { batchSize: 2, batchCount: 4 }, "batchSize")?.value).toBe("2张");
    expect(by("gen-image", "gpt-image", {}, "async")).toMatchObject({ value: "异步", tooltip: "异步模式（轮询）- 更稳定" });
  });

  it("forces pro on Kling 2.6 while a frame is connected in frames mode", () => {
    const settings = { veoFramesMode: true, klingV26Resolution: "std" };
    expect(bottomBarControls("gen-video", "kling-v2-6", settings, { framesConnected: true }).find((c) => c.id === "kling-v26-res"))
      .toMatchObject({ kind: "fixed", value: "pro (高表现)", disabled: true, tooltip: "首尾帧模式下强制使用 pro (高表现)" });
    expect(forcedProPatch("kling-v2-6", settings, { framesConnected: true })).toEqual({ klingV26Resolution: "pro" });
    expect(forcedProPatch("kling-v2-5-turbo", { veoFramesMode: true }, { framesConnected: true })).toEqual({ klingV25Resolution: "pro" });
    expect(forcedProPatch("kling-v2-6", settings, { framesConnected: false })).toBeNull();
    expect(bottomBarControls("gen-video", "kling-v2-6", settings, {}).find((c) => c.id === "kling-v26-res")?.kind).toBe("dropdown");
  });

  it("writes settings and memory for a choice", () => {
    expect(chooseBarOption("duration", "8s", "vidu-2.0", { resolution: "1080p" })).toEqual({
      settings: { duration: "8s", resolution: "720p" }, memory: { videoDuration: 8, videoResolution: "720p" },
    });
    expect(chooseBarOption("frames", "true", "hailuo-2.0", { resolution: "512P" }).settings).toEqual({ veoFramesMode: true, resolution: "768P" });
    expect(chooseBarOption("ratio", "16:9", "x", {})).toEqual({ settings: { ratio: "16:9" }, memory: { aspectRatio: "16:9" } });
    expect(chooseBarOption("batchSize", "4", "gpt-image", {}).settings).toEqual({ batchSize: 4 });
    expect(chooseBarOption("wan26-audio", "auto", "wan-2.6", {}).settings).toEqual({ wan26AudioConfig: "auto", wan26AudioFile: undefined, wan26AudioSegment: undefined });
    expect(chooseBarOption("wan26-audio", "upload", "wan-2.6", {})).toEqual({ settings: { wan26AudioConfig: "upload" }, openAudioChooser: true });
  });
});

describe("family rules", () => {
  it.each([["0", undefined], ["5000", 1000], ["abc", undefined], ["250", 250], ["1", 1]])("ow %s → %s", (text, value) => {
    expect(parseOw(text)).toBe(value);
  });

  it("rewrites Kling markers", () => {
    expect(rewriteKlingMarkers("word <<<image_1>>>", "image", 3)).toBe("word <<<image_1>>> <<<image_2>>> <<<image_3>>>");
    expect(rewriteKlingMarkers("", "element", 2)).toBe("<<<element_1>>> <<<element_2>>>");
    expect(rewriteKlingMarkers("a  <<<element_4>>>\n b <<<image_1>>>", "element", 0)).toBe("a b <<<image_1>>>");
  });

  it("cuts image links once on a switch to Kling O1 and keeps a text link", () => {
    const nodes = [node("g", "gen-video"), node("i1", "input-image"), node("i2", "preview"), node("t", "text-node"), node("i3", "input-image")];
    const cut = klingO1CutLinks("g", nodes, [link("i1", "g"), link("i2", "g", "start-frame"), link("t", "g"), link("i3", "g", "oref"), link("i1", "x")]);
    expect(cut.map((c) => c.from)).toEqual(["i1", "i2"]);
    expect(KLING_O1_CUT_ALERT).toBe('可灵 O1 模型不支持多图引用，已自动断开图片输入节点连接。\n\n请使用"上传图片"按钮单独上传图片。');
  });

  it.each([[360, 440], [undefined, 440], [500, null], [440, null]])("Kling v3 width %s → %s", (width, next) => {
    expect(klingV3Width(width)).toBe(next);
  });

  it("adds and removes Sora characters as literal text", () => {
    const name = "a.b(c)*";
    let prompt = appendCharacter("hello", name);
    expect(prompt).toBe("hello @a.b(c)* ");
    expect(mentionsCharacter(prompt, name)).toBe(true);
    expect(mentionsCharacter("hello @aXb(c)", name)).toBe(false);
    prompt = `${prompt}  and\t@${name} end`;
    expect(removeCharacter(prompt, name)).toBe("hello and end");
    expect(removeCharacter("@aXb(c)* stays", name)).toBe("@aXb(c)* stays");
    expect([nextCharacterPage(0, 12), nextCharacterPage(10, 12), nextCharacterPage(5, 10)]).toEqual([5, 0, 0]);
  });

  it("adds, edits and validates prompt library entries", () => {
    const library = [{ id: "b1", name: "old", prompt: "p" }];
    expect(savePromptLibraryEntry(library, { name: " 柔光 ", prompt: " soft " }, null, 42)).toEqual([{ id: "custom-42", name: "柔光", prompt: "soft" }, ...library]);
    expect(savePromptLibraryEntry(library, { name: "new", prompt: "q" }, "b1", 42)).toEqual([{ id: "b1", name: "new", prompt: "q" }]);
    expect(savePromptLibraryEntry(library, { name: " ", prompt: "q" }, null, 42)).toBe("请输入名称和提示词内容");
    expect(savePromptLibraryEntry(library, { name: "n", prompt: "" }, "b1", 42)).toBe("请输入名称和提示词内容");
  });
});

describe("Seedance materials", () => {
  const nodes = [
    node("s", "gen-video"),
    node("p", "preview", { previewType: "video", content: "blob:v" }),
    node("m", "gen-music", { settings: { audioUrl: "https://x/a.mp3" } }),
    node("i", "input-image", { content: "https://x/i.png", settings: { seedanceAssetUrl: "asset://1" } }),
    node("d", "camera-movement", { content: "x" }),
    node("e", "text-node"),
  ];
  const connections = [link("p", "s"), link("m", "s"), link("d", "s"), link("e", "s"), link("i", "s"), link("i", "s", "veo_start")];

  it("names linked materials per kind in connection order", () => {
    expect(linkedMaterials("s", nodes, connections)).toEqual([
      { id: "seedance-conn-p-0", type: "video", name: "视频1", url: "blob:v" },
      { id: "seedance-conn-m-1", type: "audio", name: "音频1", url: "https://x/a.mp3" },
      { id: "seedance-conn-i-4", type: "image", name: "图片1", url: "https://x/i.png", assetUrl: "asset://1" },
    ]);
  });

  it("keeps uploaded materials after the linked ones and rewrites only on a difference", () => {
    const linked = linkedMaterials("s", nodes, connections);
    const upload = uploadedMaterial({ name: "clip.mp4", type: "video/mp4" }, "blob:u", "upload_1", 7);
    expect(upload).toMatchObject({ id: expect.stringMatching(/^sm-7-[0-9a-z]{7}$/), type: "video", name: "clip.mp4", assetId: "upload_1" });
    const next = syncedMaterials([upload], linked);
    expect(next?.map((m) => m.id)).toEqual([...linked.map((m) => m.id), upload.id]);
    expect(syncedMaterials(next ?? [], linked)).toBeNull();
  });
});
