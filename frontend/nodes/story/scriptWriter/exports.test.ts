import { describe, expect, it } from "vitest";
import type { ScriptEpisode, ScriptScene, SegmentDetail } from "./types";
import { episodeListNodes, episodeMarkdown, episodeTag, extractionItemMarkdown, extractionItemNode, sceneConceptNode, sceneShotNode, textNodesFrom } from "./exports";

const detail: SegmentDetail = {
  subject: "相遇", setting: "", timeline: [{ timeRange: "0-5s", description: "推门" }], camera: "特写",
  visualStyle: "", audio: "雨声", transition: "", narration: "他来了",
};
const segment = (index: number): ScriptEpisode => ({ id: `s${index}`, index, title: `片段${index}`, content: "  原文  ", durationSeconds: 20, segmentDetail: detail });
const fixed = () => [0.5, 0.25] as const;

describe("episode list export", () => {
  it("puts five segments in one row at y 200 with unnumbered names", () => {
    const specs = episodeListNodes([1, 2, 3, 4, 5].map(segment));
    expect(specs.map((s) => [s.x, s.y])).toEqual([[200, 200], [570, 200], [940, 200], [1310, 200], [1680, 200]]);
    expect(specs[0]).toMatchObject({ width: 320, height: 280, nodeName: "片段1: 片段1" });
    const nodes = textNodesFrom(specs, (() => { let n = 0; return () => `id${n++}`; })());
    expect(nodes.map((n) => n.nodeName)).toEqual(specs.map((s) => s.nodeName));
    expect(nodes[2]).toMatchObject({ id: "id2", type: "text-node", x: 940, y: 200, width: 320, height: 280, settings: { text: specs[2]!.text }, prompt: specs[2]!.text });
  });

  it("writes a segment's parts, empty ones as （无）", () => {
    expect(episodeMarkdown(segment(2))).toBe([
      "# Ep2 片段2", "", "**时长**: 20秒", "", "## 结构化要素", "",
      "**1. 主题**", "相遇", "", "**2. 环境**", "（无）", "", "**3. 动作与时间线**", "- 0-5s: 推门", "",
      "**4. 镜头**", "特写", "", "**5. 影像风格**", "（无）", "", "**6. 声音**", "雨声", "", "**7. 衔接**", "（无）", "",
      "**8. 旁白**", "他来了", "", "## 原始文本", "", "原文",
    ].join("\n"));
    expect(episodeMarkdown({ ...segment(1), segmentDetail: { ...detail, timeline: [] } })).toContain("**3. 动作与时间线**\n- （无）\n");
  });

  it("writes an episode with keywords and hook, and nothing for blank content", () => {
    const ep: ScriptEpisode = { id: "e", index: 3, title: "重逢", content: "  ", emotionKeywords: ["紧张", "温暖"], hookSummary: "门外有人" };
    expect(episodeMarkdown(ep)).toBe("# Ep3 重逢\n\n**情绪关键词**: 紧张 / 温暖\n\n## 钩子\n\n门外有人");
  });
});

describe("single exports", () => {
  it("keeps the empty line after the heading of a character without description", () => {
    const text = extractionItemMarkdown({ id: "c", name: "张三", role: "主角", description: "", visualPrompt: "a man" }, "character");
    expect(text).toBe("## 角色: 张三\n\n**定位**: 主角\n\n---\n\n**概念设计提示词:**\n\na man");
    const prop = extractionItemMarkdown({ id: "p", name: "剑", description: "古剑", owner: "张三", visualPrompt: "" }, "prop");
    expect(prop).toBe("## 道具: 剑\n\n**描述**: 古剑\n**归属**: 张三\n\n---\n\n**概念设计提示词:**\n\n");
    expect(extractionItemNode({ id: "s", name: "舰桥", description: "", visualPrompt: "bridge" }, "scene", fixed))
      .toMatchObject({ x: 300, y: 225, width: 360, height: 300, nodeName: "舰桥", prompt: "bridge" });
  });

  const scene: ScriptScene = { sceneNumber: 4, shotSize: "", location: "", characters: "", content: " 推门而入 ", conceptPrompt: "grid25", emotionTone: "压抑" };

  it("exports a scene's concept prompt per grid, nothing for a missing one", () => {
    expect(sceneConceptNode("Ep2", scene, 9, fixed)).toBeNull();
    const node = sceneConceptNode("Ep2", scene, 25, fixed);
    expect(node).toMatchObject({ x: 300, y: 225, width: 360, height: 320, nodeName: "Ep2 S4 SCENE 4", prompt: "grid25" });
    expect(node!.text).toBe("## 🎬 SCENE 4 25宫格分镜概念图\n\n**场次**: SCENE 4\n**情绪基调**: 压抑\n\n---\n\n**25宫格概念图提示词:**\n\ngrid25");
    expect(sceneConceptNode("", { ...scene, location: "码头", conceptPrompt4: "g4" }, 4, fixed)?.nodeName).toBe(" S4 码头");
  });

  it("exports a scene's shot with its trimmed content", () => {
    expect(sceneShotNode(episodeTag([{ id: "e1", index: 7 }], "e1"), 4, scene.content, fixed)).toEqual({
      x: 300, y: 225, width: 360, height: 200, nodeName: "Ep7 S4 镜头", prompt: "推门而入",
      text: "## 🎬 镜头提示词\n\n**场次**: SCENE 4\n\n---\n\n推门而入",
    });
    expect(episodeTag([], "gone")).toBe("");
  });
});
