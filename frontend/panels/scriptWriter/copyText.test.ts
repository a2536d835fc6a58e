import { describe, expect, it } from "vitest";
import { episodeCopyText } from "./copyText";
import { durationLine, episodeCountInput, hoursInput, minuteSecondInput } from "./splitControls";

describe("episode copy text", () => {
  it("writes a segment's eight parts with （无） for empty ones", () => {
    const text = episodeCopyText({
      id: "s", index: 1, title: "开场", content: " 正文内容 ", durationSeconds: 15, emotionKeywords: ["紧张"],
      segmentDetail: { subject: "主角", setting: "", timeline: [{ timeRange: "0-3s", description: "奔跑" }, { timeRange: "3-6s", description: "停下" }], camera: "", visualStyle: "", audio: "", transition: "", narration: "旁白" },
    });
    expect(text).toBe([
      "Ep1 开场", "", "时长: 15秒", "", "情绪关键词: 紧张", "",
      "1. 主题", "主角", "", "2. 环境", "（无）", "", "3. 动作与时间线", "0-3s 奔跑", "3-6s 停下", "",
      "4. 镜头", "（无）", "", "5. 影像风格", "（无）", "", "6. 声音", "（无）", "", "7. 衔接", "（无）", "", "8. 旁白", "旁白", "",
      "正文", "正文内容",
    ].join("\n"));
  });

  it("writes an episode's hook and leaves out blank content", () => {
    expect(episodeCopyText({ id: "e", index: 4, title: "转折", content: "  ", hookSummary: "门开了" })).toBe("Ep4 转折\n\n钩子\n门开了");
  });
});

describe("split inputs", () => {
  it.each([["0", 1], ["abc", 1], ["150", 150], ["7", 7]])("episode count %s → %i", (text, n) => expect(episodeCountInput(text)).toBe(n));
  it("clamps the running time fields", () => {
    expect([hoursInput("-2"), hoursInput("120"), minuteSecondInput("75"), minuteSecondInput("-1"), minuteSecondInput("")]).toEqual([0, 120, 59, 0, 0]);
  });
  it.each([[29, 20, "总时长不能少于30秒"], [30, 20, "共 30s ÷ 20s = 2 个片段"], [3725, 20, "共 3725s ÷ 20s = 187 个片段"]])(
    "running time %i over %i s", (total, seg, line) => expect(durationLine(total, seg)).toBe(line),
  );
});
