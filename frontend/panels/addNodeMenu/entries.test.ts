import { describe, expect, it } from "vitest";
import type { NodeRecord } from "../../canvas/types";
import { addNodeEntries, addNodeMenuPlacement, inputMediaKind, previewMediaKind } from "./entries";

const node = (type: string, content = "", extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id: "s", type, x: 0, y: 0, width: 260, height: 260, content, prompt: "", settings: {}, nodeName: "", ...extra,
});
const labels = (source: NodeRecord | undefined, plain?: boolean) => addNodeEntries(source, plain).entries.map((e) => e.label);

describe("addNodeEntries", () => {
  it.each([
    ["an MP3 data URL", node("input-image", "data:audio/mpeg;base64,AAAA"), ["音乐", "Comfy UI", "保存"]],
    // The payload spells "video" and ".mp3", but its MIME type says picture.
    ["a picture whose payload contains video", node("input-image", "data:image/png;base64,QvideoX.mp3"), ["文字", "分镜表", "绘画", "视频", "Agent", "Comfy UI", "对比", "局部重绘", "智能超清", "动作迁移", "预览", "保存"]],
    ["a video address", node("input-image", "https://x/clip.MP4"), ["文字", "视频抽帧", "视频拆解", "Agent", "Comfy UI", "动作迁移", "保存"]],
    ["a stated media type", node("input-image", "https://x/a.png", { settings: { mediaType: "audio" } }), ["音乐", "Comfy UI", "保存"]],
    ["gen-image", node("gen-image"), ["无缝拼回", "动作迁移", "预览"]],
    ["rh-comfy", node("rh-comfy"), ["无缝拼回", "预览"]],
    ["an empty preview", node("preview"), ["绘画", "视频", "无缝拼回", "动作迁移", "保存"]],
    ["a preview playing audio", node("preview", "https://x/song.mp3?sig=1"), ["音乐", "Comfy UI", "保存"]],
    ["a preview with grid videos", node("preview", "", { previewMjVideos: ["https://x/1"] } as Partial<NodeRecord>), ["文字", "视频抽帧", "视频拆解", "Agent", "Comfy UI", "动作迁移", "保存"]],
    ["an empty input", node("input-image"), null],
  ])("%s", (_, source, expected) => {
    const got = addNodeEntries(source);
    if (expected === null) {
      expect(got.director).toBe(true);
      expect(got.entries.map((e) => e.label)).toContain("无缝拼回");
    } else {
      expect(got.entries.map((e) => e.label)).toEqual(expected);
      expect(got.director).toBe(false);
    }
  });

  it("keeps 无缝拼回 out of the create menu's top level but inside 局部重绘", () => {
    const create = addNodeEntries(undefined);
    expect(create.director).toBe(true);
    expect(create.entries.map((e) => e.label)).not.toContain("无缝拼回");
    expect(create.entries.find((e) => e.label === "局部重绘")?.children?.map((c) => c.label)).toEqual(["裁剪局部重绘", "无缝拼回"]);
    expect(labels(node("gen-image"))).toContain("无缝拼回");
  });

  it("gives a video breakdown only the storyboard table in its submenu", () => {
    const [entry] = addNodeEntries(node("video-analyze")).entries;
    expect(entry?.children?.map((c) => c.type)).toEqual(["storyboard-node"]);
  });
});

describe("media tests", () => {
  it.each([
    ["data:video/mp4;base64,AAAA", "video"],
    ["https://x/a.wav", "audio"],
    ["https://x/a.png", "image"],
  ])("input %s is %s", (content, kind) => expect(inputMediaKind(node("input-image", content))).toBe(kind));

  it.each([
    ["https://x/out/video/abc", "video"],
    ["https://x/preview-video.png", "image"],
    ["data:image/png;base64,dmlkZW8=video", "image"],
    ["", "empty"],
  ])("preview %s is %s", (content, kind) => expect(previewMediaKind(node("preview", content))).toBe(kind));
});

describe("addNodeMenuPlacement", () => {
  const win = { width: 1280, height: 720 };
  it("opens a create menu 8 px right of the pointer, and left of it 50 px from the right edge", () => {
    expect(addNodeMenuPlacement({ x: 300, y: 200, entries: 3, director: false, create: true, win })).toMatchObject({ left: 308, top: 200, width: 144, height: 112 });
    const near = addNodeMenuPlacement({ x: 1230, y: 200, entries: 3, director: false, create: true, win });
    expect(near.left).toBe(1230 - 144 - 8);
    expect(near.left + near.width).toBeLessThan(1230);
  });

  it("caps the height at 520 and keeps 10 px from the bottom", () => {
    const p = addNodeMenuPlacement({ x: 5, y: 700, entries: 18, director: true, create: false, win });
    expect(p).toEqual({ left: 10, top: 720 - 10 - 520, width: 144, height: 520 });
  });
});
