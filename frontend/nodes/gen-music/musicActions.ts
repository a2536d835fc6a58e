// The music node's own Suno actions outside the form: timing export, lyrics loading, copying.
import { asJsonRecord as record } from "../../common/jsonRecords";
import { apiService, type ServiceTarget } from "../../generation/musicService";
import { saveFileAs } from "../../shell/saveFile";
import { timingFileName } from "./musicForm";

export const TIMING_SAVED = "节奏分析数据已保存并导出为 JSON 文件";

/** Fetches the clip's timing and offers it as a two-space JSON file; answers the reply. */
export async function exportTiming(clipId: string, model: string, target: ServiceTarget): Promise<unknown> {
  const reply = await apiService.getMusicTiming(clipId, model, target);
  if (!reply.success) throw new Error("获取节奏分析失败");
  const bytes = new TextEncoder().encode(JSON.stringify(reply.data, null, 2));
  await saveFileAs(timingFileName(clipId), bytes, { name: "JSON 文件", mimeType: "application/json", extension: ".json" });
  return reply.data;
}

/** The lyrics of a generated clip, read from the task status; undefined when there are none. */
export async function loadLyrics(clipId: string, model: string, target: ServiceTarget): Promise<string | undefined> {
  const reply = await apiService.getMusicTaskStatus(clipId, model, target);
  if (!reply.success) throw new Error(reply.error);
  const list = record(reply.data)?.data;
  if (!Array.isArray(list) || list.length === 0) return undefined;
  const prompt = record(record(list[0])?.metadata)?.prompt;
  return typeof prompt === "string" && prompt ? prompt : undefined;
}

export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch (e) {
    console.warn("[GenMusic] 剪贴板不可用，改用页面复制:", e);
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  try {
    if (!document.execCommand("copy")) throw new Error("复制失败");
  } finally {
    area.remove();
  }
}
