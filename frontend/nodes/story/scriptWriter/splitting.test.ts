import { describe, expect, it } from "vitest";
import { mergeManual } from "./extraction";
import { parseScenes } from "./scenes";
import {
  askedCount, chunkOutline, durationPrompt, durationRefusal, mergeDurationSegments, mergeSplitEpisodes, parseAnswerList, runningTimeText, segmentCount,
  segmentText,
} from "./splitting";
import type { ScriptEpisode, ScriptProject, SegmentDetail } from "./types";

describe("cutting an outline into chunks", () => {
  it.each([
    ["exactly the limit", "字".repeat(10_000), [10_000]],
    ["one over the limit", "字".repeat(10_001), [10_000, 1]],
    ["blank", "  \n ", []],
  ])("%s", (_name, text, lengths) => {
    expect(chunkOutline(text).map((c) => c.length)).toEqual(lengths);
  });

  it("cuts after a late blank line, else after a late sentence end, else at the limit", () => {
    const blank = "甲".repeat(60) + "\n\n" + "乙".repeat(60);
    expect(chunkOutline(blank, 100)).toEqual(["甲".repeat(60), "乙".repeat(60)]);
    // The blank line is too early (not past half), the "。" is past 0.4 of the limit.
    const sentence = "甲".repeat(30) + "\n\n" + "乙".repeat(20) + "。" + "丙".repeat(80);
    expect(chunkOutline(sentence, 100)[0]).toBe("甲".repeat(30) + "\n\n" + "乙".repeat(20) + "。");
    const none = "甲".repeat(30) + "。" + "乙".repeat(100);
    expect(chunkOutline(none, 100)[0]).toHaveLength(100);
  });
});

describe("split counts and wording", () => {
  it("asks 2, 2, 1 of three chunks for five episodes; more returned lowers the next ask, never below 1", () => {
    expect([askedCount(5, 0, 0, 3), askedCount(5, 2, 1, 3), askedCount(5, 4, 2, 3)]).toEqual([2, 2, 1]);
    expect(askedCount(5, 4, 1, 3)).toBe(1);
    expect(askedCount(5, 9, 2, 3)).toBe(1);
  });

  it.each([
    [3725, "1小时2分钟"], [120, "2分"], [125, "2分5秒"], [45, "45秒"],
  ])("writes %i seconds as %s", (seconds, text) => {
    expect(runningTimeText(seconds)).toBe(text);
  });

  it("refuses short runs and counts segments", () => {
    expect(durationRefusal(29, 20)).toBe("总时长不能少于 30 秒");
    expect(durationRefusal(30, 4)).toBe("片段时长不能少于 5 秒");
    expect(durationRefusal(30, 20)).toBeNull();
    expect([segmentCount(30, 20), segmentCount(3725, 20)]).toEqual([2, 187]);
    expect(durationPrompt("大纲", 30, 20)).toContain("共 2 个可直接用于制作的视频片段");
  });
});

describe("answers and merges", () => {
  it("parses a list with prose around it and fails on a stray ] after it", () => {
    expect(parseAnswerList('好的：\n[{"title":"甲"}]\n以上。')).toEqual([{ title: "甲" }]);
    expect(() => parseAnswerList('[{"title":"甲"}]\n注意]')).toThrow(SyntaxError);
  });

  it("writes the segment text with its eight parts", () => {
    const d: SegmentDetail = {
      subject: "主", setting: "境", timeline: [{ timeRange: "0-3秒", description: "开场" }], camera: "镜", visualStyle: "风", audio: "声", transition: "衔", narration: "",
    };
    expect(segmentText(2, "夜战", 15, d)).toBe([
      "### 片段 2: 夜战 (15秒)", "",
      "**1. 主题（Subject）**", "主", "", "**2. 环境（Setting）**", "境", "",
      "**3. 动作与时间线（Action / Timeline）**", "  * **0-3秒** 开场", "",
      "**4. 镜头（Camera）**", "镜", "", "**5. 影像风格（Visual Style）**", "风", "", "**6. 声音（Audio）**", "声", "",
      "**7. 衔接镜头（Transition）**", "衔", "", "**8. 旁白/独白（Narration）**", "（无）",
    ].join("\n"));
  });

  const ep = (id: string, segment = false): ScriptEpisode => ({
    id, index: 1, title: id, content: "",
    ...(segment ? { segmentDetail: { subject: "", setting: "", timeline: [], camera: "", visualStyle: "", audio: "", transition: "", narration: "" } } : {}),
  });
  const project = { episodes: [ep("old-episode"), ep("old-segment", true)] } as ScriptProject;

  it("keeps segments before new episodes, and episodes before new segments", () => {
    expect(mergeSplitEpisodes(project, [ep("new")], 3).episodes!.map((e) => e.id)).toEqual(["old-segment", "new"]);
    const byTime = mergeDurationSegments(project, [ep("s1", true), ep("s2", true)], 30, 15);
    expect(byTime).toMatchObject({ episodeCount: 3, splitMode: "duration", totalDurationSeconds: 30, segmentDurationSeconds: 15 });
    expect(byTime.episodes!.map((e) => e.id)).toEqual(["old-episode", "s1", "s2"]);
  });

  it("merges a manual extraction into its own list, renaming taken or missing ids", () => {
    const character = (id: string, name: string) => ({ id, name, role: "", description: "", visualPrompt: "" });
    const previous = { characters: [character("char_1", "林风"), character("", "无名")], scenes: [{ id: "scene_1", name: "山", description: "", visualPrompt: "" }], props: [] };
    const found = { characters: [character("char_1", "林风·少年"), character("char_9", "白雪"), character("", "路人")], scenes: [], props: [] };
    let n = 0;
    const { extraction, added } = mergeManual(previous, found, "character", () => `manual_1_${++n}`);
    expect(added).toBe(3);
    expect(extraction.characters.map((c) => c.id)).toEqual(["char_1", "", "manual_1_1", "char_9", "manual_1_2"]);
    expect(extraction.scenes).toBe(previous.scenes);
  });
});

describe("parsing scenes", () => {
  it("finds headers in any case with optional rules, ends bodies at the next header or ═══, reads the markers", () => {
    const script = [
      "前言", "━━━━━━", "Scene 3", "━━━━━━", "【景别】 中景 → 特写 ", "【场景】内景 - 客栈 - 夜", "△ 林风推门。", "SCENE 2：夜", "仍是第三场。",
      "━━━━", "scene 4", "【人物】林风、白雪", "林风：（低声）走。", "═══════", "附注：不属于任何场次",
    ].join("\n");
    const scenes = parseScenes(script);
    expect(scenes.map((s) => s.sceneNumber)).toEqual([3, 4]);
    expect(scenes[0]).toMatchObject({ shotSize: "中景 → 特写", location: "内景 - 客栈 - 夜", characters: "" });
    expect(scenes[0]!.content).toContain("SCENE 2：夜\n仍是第三场。");
    expect(scenes[0]!.content).not.toContain("━");
    expect(scenes[1]).toMatchObject({ characters: "林风、白雪", content: "【人物】林风、白雪\n林风：（低声）走。" });
  });
});
