// The plain text of an episode that "复制文本" puts on the clipboard, and the copy itself.
import { NONE, segmentParts } from "../../nodes/story/scriptWriter/exports";
import type { ScriptEpisode } from "../../nodes/story/scriptWriter/types";

export function episodeCopyText(ep: ScriptEpisode): string {
  const lines: string[] = [`Ep${ep.index} ${ep.title}`, ""];
  if (ep.durationSeconds) lines.push(`时长: ${ep.durationSeconds}秒`, "");
  if (ep.emotionKeywords && ep.emotionKeywords.length > 0) lines.push(`情绪关键词: ${ep.emotionKeywords.join(" / ")}`, "");
  if (ep.segmentDetail) {
    const wording = { timelineLine: (r: string, d: string) => `${r} ${d}`, none: NONE, timelineNone: NONE };
    for (const [title, text] of segmentParts(ep.segmentDetail, wording)) lines.push(title, text, "");
  }
  if (ep.hookSummary) lines.push("钩子", ep.hookSummary, "");
  if (ep.content.trim()) lines.push("正文", ep.content.trim());
  return lines.join("\n").trim();
}

/** The system clipboard, else a hidden read-only text area selected and copied. Failures are logged only. */
export async function copyText(text: string): Promise<void> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return;
    }
  } catch (e) {
    console.warn("[ScriptWriter] 剪贴板写入失败，改用文本框复制:", e);
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.readOnly = true;
  area.style.position = "fixed";
  area.style.opacity = "0";
  area.style.left = "-9999px";
  document.body.appendChild(area);
  try {
    area.select();
    if (!document.execCommand("copy")) console.warn("[ScriptWriter] 复制失败");
  } catch (e) {
    console.warn("[ScriptWriter] 复制失败:", e);
  } finally {
    area.remove();
  }
}
