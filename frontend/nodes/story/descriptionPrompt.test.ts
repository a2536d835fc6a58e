import { describe, expect, it } from "vitest";
import type { NodeRecord } from "../../common/records";
import { applyStyle, descriptionAction, filterPrompt, promptForMode, referenceFilesToRead, ROTATION_SUFFIX } from "./descriptionPrompt";

describe("prompt filter", () => {
  it.each([
    ["quoted speech, straight and curly", "他喊\"快走\"，“好”「我来了」少年", "他喊，少年"],
    ["a game named in 《》", "利用《星海》游戏的规则，少年", "的规则，少年"],
    ["inner thoughts up to the stop", "少年内心十分紧张，眼神坚定", "少年，眼神坚定"],
    ["actions with their tails", "少年穿着黑衣，正在推动战舰，目光如炬", "少年，目光如炬"],
    ["time words and the longer one whole", "最终以极低速度前进，天命杠杆", "前进"],
    ["the rotation suffix", `红衣少女${ROTATION_SUFFIX}`, "红衣少女"],
    ["surroundings up to the stop", "红衣少女，背景是城墙，旁边有树，微笑", "红衣少女，微笑"],
    ["a word no stop follows stays", "红衣少女在背景里", "红衣少女在背景里"],
    ["runs of commas and edges", "，，红衣，，，少女，", "红衣，少女"],
  ])("%s", (_name, input, output) => {
    expect(filterPrompt(input)).toBe(output);
  });
});

describe("style and mode", () => {
  it.each([
    ["写实 replaces the opening", "动漫风格，全身视角", "realistic", "写实风格，全身视角"],
    ["none gives the anime phrase", "写实风格，全身视角", "none", "动漫风格，全身视角"],
    ["no comma keeps the text", "一座城", "manga", "一座城"],
  ])("%s", (_name, prompt, style, out) => {
    expect(applyStyle(prompt, style)).toBe(out);
  });

  it("adds the rotation suffix once and image mode removes every copy", () => {
    const twice = promptForMode(promptForMode("少女", "video"), "video");
    expect(twice).toBe(`少女${ROTATION_SUFFIX}`);
    expect(promptForMode(`少女${ROTATION_SUFFIX}，笑${ROTATION_SUFFIX}`, "image")).toBe("少女，笑");
  });
});

describe("reference files", () => {
  const f = (name: string, type = "image/png") => ({ name, type });
  it("takes only the first offered files that fit, images among them", () => {
    const five = [f("1.png"), f("2.png"), f("3.png"), f("4.png"), f("5.png")];
    expect(referenceFilesToRead(five, 2).map((x) => x.name)).toEqual(["1.png", "2.png"]);
    expect(referenceFilesToRead([f("a.png"), f("notes.txt", "text/plain")], 0).map((x) => x.name)).toEqual(["a.png"]);
    expect(referenceFilesToRead([f("b.webp", "")], 0)).toHaveLength(1);
    expect(referenceFilesToRead([f("c.png")], 4)).toEqual([]);
  });
});

describe("action button", () => {
  const node = (settings: Record<string, unknown>, type = "character-description"): NodeRecord => ({
    id: "d1", type, x: 0, y: 0, width: 400, height: 400, content: "", prompt: "", nodeName: "角色描述_1", settings,
  });
  const existing = { nodes: [node({})], connections: [] };

  it("adds a video node from the template, or an image node with the image choices", () => {
    const video = descriptionAction(node({ characterName: "甲", referenceImages: ["data:x"] }), { firstImageModel: "img-1", existing, now: 5 })!;
    expect(video.node).toMatchObject({ id: "node-5", type: "generate-character-video", x: 300, y: 0, width: 400, height: 450 });
    expect(video.node.settings).toMatchObject({ model: "sora-2", duration: "15s", ratio: "16:9", referenceImages: ["data:x"], sourceType: "character-description", sourceId: "d1" });
    expect(String(video.node.settings.videoPrompt)).toContain("名叫甲的角色");
    expect(video.connection).toEqual({ id: "conn-5", from: "d1", to: "node-5" });
    const image = descriptionAction(node({ mode: "image", prompt: "山门", imageRatio: "1:1" }, "scene-description"), { firstImageModel: "img-1", existing, now: 5 })!;
    expect(image.node.type).toBe("generate-scene-image");
    expect(image.node.settings).toMatchObject({ model: "img-1", prompt: "山门", ratio: "1:1", resolution: "2K", sourceType: "scene-description" });
  });

  it("adds nothing for an empty scene prompt and avoids an id taken in the same millisecond", () => {
    expect(descriptionAction(node({}, "scene-description"), { firstImageModel: "", existing, now: 5 })).toBeNull();
    const taken = { nodes: [{ ...node({}), id: "node-5" }], connections: [{ id: "conn-5", from: "a", to: "b" }] };
    const made = descriptionAction(node({ prompt: "x" }), { firstImageModel: "", existing: taken, now: 5 })!;
    expect([made.node.id, made.connection.id]).toEqual(["node-5-2", "conn-5-2"]);
  });
});
