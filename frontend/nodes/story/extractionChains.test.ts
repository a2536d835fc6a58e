import { describe, expect, it, vi } from "vitest";
import type { NodeRecord } from "../../common/records";
import { extractionBody, extractionChains, parseAnalysis } from "./extractionChains";

const source: NodeRecord = { id: "ex", type: "extract-characters-scenes", x: 100, y: 50, width: 400, height: 500, content: "", prompt: "", nodeName: "提取角色场景_1", settings: {} };
const T = 1_700_000_000_000;

describe("extraction chains", () => {
  const results = {
    characters: [{ id: "c1", name: "林风", role: "主角", description: "黑衣少年" }, { id: "c2", name: "白雪", role: "" }],
    scenes: [{ id: "s1", name: "山门", description: "云雾缭绕的山门" }],
  };

  it("lays out two characters and a scene as three rows of three, connected in chains", () => {
    const { nodes, connections } = extractionChains(source, results, { nodes: [source], connections: [] }, T);
    expect(nodes.map((n) => [n.id, n.type, n.x, n.y, n.width, n.height])).toEqual([
      [`node-char-desc-${T}-0`, "character-description", 600, 50, 400, 400],
      [`node-char-video-${T}-0`, "generate-character-video", 1020, 50, 400, 450],
      [`node-char-create-${T}-0`, "create-character", 1440, 50, 350, 300],
      [`node-char-desc-${T}-1`, "character-description", 600, 500, 400, 400],
      [`node-char-video-${T}-1`, "generate-character-video", 1020, 500, 400, 450],
      [`node-char-create-${T}-1`, "create-character", 1440, 500, 350, 300],
      [`node-scene-desc-${T}-0`, "scene-description", 600, 950, 400, 400],
      [`node-scene-video-${T}-0`, "generate-scene-video", 1020, 950, 400, 450],
      [`node-scene-create-${T}-0`, "create-scene", 1440, 950, 350, 300],
    ]);
    expect(connections.map((c) => [c.id, c.from, c.to])).toEqual([
      [`conn-char-${T}-0`, "ex", `node-char-desc-${T}-0`],
      [`conn-video-${T}-0`, `node-char-desc-${T}-0`, `node-char-video-${T}-0`],
      [`conn-create-${T}-0`, `node-char-video-${T}-0`, `node-char-create-${T}-0`],
      [`conn-char-${T}-1`, "ex", `node-char-desc-${T}-1`],
      [`conn-video-${T}-1`, `node-char-desc-${T}-1`, `node-char-video-${T}-1`],
      [`conn-create-${T}-1`, `node-char-video-${T}-1`, `node-char-create-${T}-1`],
      [`conn-scene-${T}-0`, "ex", `node-scene-desc-${T}-0`],
      [`conn-scene-video-${T}-0`, `node-scene-desc-${T}-0`, `node-scene-video-${T}-0`],
      [`conn-scene-create-${T}-0`, `node-scene-video-${T}-0`, `node-scene-create-${T}-0`],
    ]);
    expect(nodes.every((n) => n.content === "" && n.prompt === "")).toBe(true);
    expect(nodes[0]!.settings).toMatchObject({
      characterId: "c1", characterName: "林风", role: "主角", mode: "video", style: "none", duration: "15s",
      prompt: "动漫风格，全身视角，名叫林风的角色站在白色背景前，黑衣少年，正在用中文普通话面向镜头做自我介绍",
    });
    expect(nodes[1]!.settings).toEqual({ model: "sora-2", duration: "15s", ratio: "16:9" });
    expect(nodes[5]!.settings).toEqual({ name: "白雪", startSecond: 1, endSecond: 3 });
    expect(nodes[6]!.settings).toMatchObject({ sceneId: "s1", sceneName: "山门", prompt: "云雾缭绕的山门" });
    // Names continue per type, across the rows of one run.
    expect(new Set(nodes.map((n) => n.nodeName)).size).toBe(9);
  });

  it("gives ids already in use a numbered tail and makes nothing without rows", () => {
    const taken = { ...source, id: `node-char-desc-${T}-0` };
    const { nodes, connections } = extractionChains(source, { characters: results.characters.slice(0, 1), scenes: [] }, { nodes: [source, taken], connections: [{ id: `conn-char-${T}-0`, from: "a", to: "b" }] }, T);
    expect(nodes[0]!.id).toBe(`node-char-desc-${T}-0-2`);
    expect(connections[0]).toEqual({ id: `conn-char-${T}-0-2`, from: "ex", to: `node-char-desc-${T}-0-2` });
    expect(extractionChains(source, { characters: [], scenes: [] }, { nodes: [], connections: [] }, T)).toEqual({ nodes: [], connections: [] });
  });
});

describe("analysis answers", () => {
  it.each([
    ["prose around one object", '好的，结果如下：{"characters":[{"id":"c1","name":"甲","role":"主角"}],"scenes":[{"id":"s1","name":"院子"}]} 希望有帮助', 1, 1],
    ["no braces", "抱歉，我无法分析。", 0, 0],
    ["broken JSON", '{"characters": [', 0, 0],
    ["entries that are not objects", '{"characters":["甲", null],"scenes":{"a":1}}', 0, 0],
  ])("%s", (_name, answer, characters, scenes) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const r = parseAnalysis(answer);
    expect([r.characters.length, r.scenes.length]).toEqual([characters, scenes]);
    vi.restoreAllMocks();
  });

  it("sends the first 5000 characters, unstreamed", () => {
    const body = extractionBody("m", "字".repeat(10_000));
    const user = (body.messages as { content: string }[])[1]!.content;
    expect(user).toBe(`请分析以下小说内容，提取角色和场景：\n\n${"字".repeat(5000)}`);
    expect(body.stream).toBe(false);
  });
});
