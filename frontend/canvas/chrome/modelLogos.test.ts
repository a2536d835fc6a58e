import { describe, expect, it } from "vitest";
import { generationModelLogos, getChatModelLogo, nameLabelMarks, previewModelLogo } from "./modelLogos";

const titles = (marks: { title: string }[]) => marks.map((m) => m.title);

describe("model logos", () => {
  it.each([
    ["grsai-nano-banana-2", "Nano Banana"],
    ["wan-2.6-image-official", "Wan 2.6"],
    ["grok-4.1-image", null],
    ["grok-3", "Grok"],
    ["veo-3.1-official", null],
    ["seedance-1-0-lite-i2v-api", "Seedance API"],
    ["unknown", null],
  ])("preview of %s", (id, title) => expect(previewModelLogo(id)?.title ?? null).toBe(title));

  it("shows every matching row of the generation node's type", () => {
    expect(titles(generationModelLogos("mj-video", "gen-video"))).toEqual(["MJ Video"]);
    expect(titles(generationModelLogos("mj-v6", "gen-image"))).toEqual(["Midjourney"]);
    expect(titles(generationModelLogos("wan-2.6-official", "gen-video"))).toEqual(["Wan 2.6 Official / Seedance Official"]);
    expect(titles(generationModelLogos("wan-2.6-official", "gen-image"))).toEqual([]);
    expect(titles(generationModelLogos("veo-3.1-official", "gen-video"))).toEqual(["Google Veo 3.1"]);
    expect(titles(generationModelLogos("nano-banana", "gen-video"))).toEqual([]);
  });

  it("finds chat logos in lower case and themes the white variants", () => {
    expect(getChatModelLogo("GPT-4o", true)).toMatchObject({ brand: "openai", onDark: true });
    expect(getChatModelLogo("claude-opus-4-6", true)).toMatchObject({ brand: "claude", onDark: false });
    expect(getChatModelLogo("my-doubao-seed-x", false)?.brand).toBe("doubao");
    expect(getChatModelLogo("llama", false)).toBeNull();
  });

  it("orders the label marks and falls back to the picture icon for unknown tool models", () => {
    const preview = { type: "preview", settings: { previewSourceModel: "kling-o1", previewSize: "1024x1024", eraserModelName: "local-thing" } };
    expect(nameLabelMarks(preview, true).map((m) => m.kind)).toEqual(["logo", "text", "tool-icon"]);
    const reader = { type: "text-node", settings: { textNodeHasImageInput: true, textNodeChatModel: "gemini-3-pro" } };
    expect(nameLabelMarks(reader, false)).toMatchObject([{ kind: "logo", mark: { brand: "gemini" }, title: "视觉分析模型" }]);
  });
});
