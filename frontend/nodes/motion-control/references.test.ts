import { describe, expect, it } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { isVideoReference, planMotionRun, referenceImage, referenceVideo } from "./references";

const node = (id: string, type: string, content = "", extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 100, y: 50, width: 320, height: 580, content, prompt: "", settings: {}, nodeName: "", ...extra,
});
const link = (from: string, to: string, extra: Partial<ConnectionRecord> = {}): ConnectionRecord => ({ id: `${from}-${to}`, from, to, ...extra });

describe("motion-control references", () => {
  it.each([
    ["https://x.test/a.mov?x=1", true],
    ["https://x.test/a.MP4", true],
    ["https://x.test/a.m4v", true],
    ["data:video/mp4;base64,AAAA", true],
    ["https://x.test/get?id=1&force_video_display=true", true],
    ["https://x.test/a.mov.txt", false],
    ["https://x.test/a.png", false],
    ["https://x.test/movie", false],
  ])("%s is a video: %s", (text, expected) => {
    expect(isVideoReference(text)).toBe(expected);
  });

  it("finds an image preview and a video input on any port", () => {
    const self = node("m", "motion-control");
    const nodes = [self, node("p", "preview", "https://x.test/a.png", { previewType: "image" }), node("v", "video-input", "https://x.test/v")];
    const connections = [link("p", "m", { inputType: "veo_start" }), link("v", "m")];
    expect(referenceImage(self, nodes, connections)).toBe("https://x.test/a.png");
    expect(referenceVideo(self, nodes, connections)).toBe("https://x.test/v");
  });

  it("counts another node only when its content is a video, never an image source", () => {
    const self = node("m", "motion-control", "", { settings: { klingImages: [{ url: "https://k.test/1.png" }] } });
    const nodes = [
      self,
      node("i", "input-image", "https://x.test/clip.mp4"),
      node("t", "text-node", "https://x.test/a.mov.txt"),
      node("g", "gen-video", "https://x.test/out.mov?sig=1"),
    ];
    const connections = [link("i", "m"), link("t", "m"), link("g", "m")];
    expect(referenceVideo(self, nodes, connections)).toBe("https://x.test/out.mov?sig=1");
    expect(referenceImage(self, nodes, connections)).toBe("https://x.test/clip.mp4");
    expect(referenceImage(self, [self], [])).toBe("https://k.test/1.png");
    const uploaded = { ...self, settings: { klingVideoUrl: "https://relay.test/v1/files/a/content" } };
    expect(referenceVideo(uploaded, nodes, connections)).toBe("https://relay.test/v1/files/a/content");
  });
});

describe("a motion-control run", () => {
  let n = 0;
  const ids = () => `id${++n}`;

  it("creates a 400×400 preview to the right on a connection without ports", () => {
    const self = node("m", "motion-control", "", { settings: { model: "kling-v3" } });
    const plan = planMotionRun(self, [self], [], ids);
    expect(plan.created?.preview).toMatchObject({ type: "preview", x: 100 + 320 + 80, y: 50, width: 400, height: 400, nodeName: "动作迁移" });
    expect(plan.created?.connection).toEqual({ id: expect.any(String), from: "m", to: plan.previewId });
    expect(plan.settings).toEqual({ model: "kling-v3", selectedPreviewId: plan.previewId, _autoCreatedPreviewId: plan.previewId });
    expect(planMotionRun({ ...self, nodeName: "跳舞" }, [self], [], ids).created?.preview.nodeName).toBe("跳舞");
  });

  it("uses the last connected preview", () => {
    const self = node("m", "motion-control");
    const nodes = [self, node("a", "preview"), node("b", "preview"), node("c", "gen-video")];
    const plan = planMotionRun(self, nodes, [link("m", "a"), link("m", "b"), link("m", "c")], ids);
    expect(plan.created).toBeUndefined();
    expect(plan.previewId).toBe("b");
    expect(plan.settings._autoCreatedPreviewId).toBe("b");
  });
});
