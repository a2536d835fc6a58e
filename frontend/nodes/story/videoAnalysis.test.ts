import { describe, expect, it } from "vitest";
import { autoFrameTimes, draftShotsFromAnalysis, nextSelection, parseAnalysisAnswer, smartFrameTimes, type VideoFrame } from "./videoAnalysis";
import { uniqueNodeId } from "./storyIds";

describe("frame times", () => {
  it.each([
    [10.2, 21, 10.0, 11],
    [90, 180, 89.5, 30],
    [0.3, 1, 0, 1],
    [0, 0, undefined, 0],
    [Number.NaN, 0, undefined, 0],
  ])("%s s: %i frames at 2 fps (last %s), %i smart", (duration, autoCount, autoLast, smartCount) => {
    const auto = autoFrameTimes(duration);
    expect(auto.length).toBe(autoCount);
    expect(auto.at(-1)).toBe(autoLast);
    expect(smartFrameTimes(duration).length).toBe(smartCount);
  });

  it("spaces smart frames evenly from 0, all below the duration", () => {
    const times = smartFrameTimes(90);
    expect(times.slice(0, 3)).toEqual([0, 3, 6]);
    expect(times.at(-1)).toBe(87);
    expect(smartFrameTimes(10.2).at(-1)).toBeCloseTo((10 * 10.2) / 11);
  });
});

describe("frame selection", () => {
  const frames: VideoFrame[] = Array.from({ length: 10 }, (_, i) => ({ url: `f${i}`, time: i / 2 }));
  const times = (s: VideoFrame[]) => s.map((f) => f.time * 2).sort((a, b) => a - b);

  it("Shift-click on 2 after 7 adds 2…7 to the earlier selection; a plain click toggles", () => {
    const earlier = [frames[9]!, frames[4]!];
    expect(times(nextSelection(frames, earlier, 2, true, 7))).toEqual([2, 3, 4, 5, 6, 7, 9]);
    expect(times(nextSelection(frames, earlier, 4, false, 7))).toEqual([9]);
    expect(times(nextSelection(frames, earlier, 1, false, undefined))).toEqual([1, 4, 9]);
    // Without a remembered click Shift is a plain toggle.
    expect(times(nextSelection(frames, [], 3, true, undefined))).toEqual([3]);
  });

  it("tells frames apart by time and URL together", () => {
    const same = { url: "f3", time: 1.5 };
    const otherUrl = { url: "x", time: 1.5 };
    expect(nextSelection(frames, [otherUrl], 3, false, undefined)).toEqual([otherUrl, same]);
  });
});

describe("analysis answers", () => {
  const scenes = JSON.stringify({
    voiceover_script: [{ time_range: "0-2", text: "冲！" }],
    scenes: [
      { scene_id: 4, time_range: "0-2", visual_analysis: { camera_movement: "推", subject_dynamics: "拔剑", atmosphere: "紧张" }, prompts: { mj_prompt: "hero", jimeng_prompt: "英雄" } },
      { time_range: "2-4", visual_analysis: {}, prompts: { jimeng_prompt: "城堡" } },
    ],
  });

  it.each([
    ["a json fence", "```json\n" + scenes + "\n```"],
    ["a bare fence", "```" + scenes + "```"],
    ["prose before and after", "好的，以下是报告：" + scenes + " 希望有帮助"],
  ])("parses %s", (_, answer) => {
    const { results, voiceover } = parseAnalysisAnswer(answer);
    expect(voiceover).toEqual([{ time_range: "0-2", text: "冲！" }]);
    expect(results.map((r) => r.scene_index)).toEqual([4, 2]);
    expect(results[0]!.keyframes).toEqual([{ type: "current", time: 0, description: "推 拔剑", mj_prompt: "hero", jimeng_prompt: "英雄" }]);
    expect(results[0]!.global_tags).toEqual({ style: ["紧张"], camera: ["推"], color: [] });
    expect(results[1]!.global_tags).toEqual({ style: [], camera: [], color: [] });
  });

  it.each([["no braces", "抱歉，我无法观看视频"], ["broken JSON", '{"scenes": [}']])("fails on %s with the parse text", (_, answer) => {
    expect(() => parseAnalysisAnswer(answer)).toThrow(/^解析 AI 响应失败: /);
  });

  it("makes draft shots: prompt falls back to the Jimeng prompt, tags only where present", () => {
    const shots = draftShotsFromAnalysis(parseAnalysisAnswer(scenes).results, 1700);
    expect(shots).toEqual([
      { id: "shot-1700-0", scene_index: 1, time_range: "0-2", image_url: "", description: "推 拔剑", prompt: "hero", camera: "推", tags: ["紧张", "推"], status: "draft" },
      { id: "shot-1700-1", scene_index: 2, time_range: "2-4", image_url: "", description: "", prompt: "城堡", camera: "", tags: [], status: "draft" },
    ]);
  });
});

describe("node ids", () => {
  it("adds -2, -3 … to an id already in use within the millisecond", () => {
    expect(uniqueNodeId("node-", new Set(), 5)).toBe("node-5");
    expect(uniqueNodeId("node-", new Set(["node-5"]), 5)).toBe("node-5-2");
    expect(uniqueNodeId("node-", new Set(["node-5", "node-5-2"]), 5)).toBe("node-5-3");
  });
});
