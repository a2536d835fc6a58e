// The AI lyrics dialog: a chat model writes sectioned lyrics for a style or a song name.
import { useState } from "react";
import { useFrameServices } from "../../editor/context";
import { DEFAULT_BASE_URL } from "../../generation/endpoints";
import { apiService } from "../../generation/musicService";
import { asJsonRecord as record } from "../../common/jsonRecords";
import { lyricsChatEntry, lyricsMessages } from "./musicForm";

interface Props {
  isDark: boolean;
  chosen: string | undefined;
  onChoose(model: string): void;
  onLyrics(text: string): void;
  onClose(): void;
}

const TITLE = "AI 生成歌词";

/** The first choice's text of a chat reply. */
function firstChoice(data: unknown): string {
  const choices = record(data)?.choices;
  const first = Array.isArray(choices) ? record(choices[0]) : undefined;
  const content = record(first?.message)?.content;
  return typeof content === "string" ? content : "";
}

export function LyricsDialog({ isDark, chosen, onChoose, onLyrics, onClose }: Props) {
  const services = useFrameServices();
  const configs = services?.apiConfigs ?? [];
  const chats = configs.filter((c) => c.type === "Chat");
  const [input, setInput] = useState("");
  const [progress, setProgress] = useState(0);
  const [busy, setBusy] = useState(false);
  const entry = lyricsChatEntry(configs, chosen);

  const start = async () => {
    if (busy) return;
    if (!input.trim()) return window.alert("请输入音乐风格或歌曲名称");
    setBusy(true);
    setProgress(10);
    try {
      const apiKey = entry?.key || services?.globalApiKey || "";
      const baseUrl = (entry?.url || DEFAULT_BASE_URL).replace(/\/+$/, "");
      if (!apiKey) {
        window.alert("请先配置 Chat API Key");
        return;
      }
      setProgress(20);
      const messages = lyricsMessages(input);
      setProgress(40);
      // The chat entry's own relay and key go with this call only: the shared client keeps the Suno ones.
      const reply = await apiService.chatCompletion({ model: entry?.modelName || entry?.id || chosen || "gpt-4o", messages, max_tokens: 2000 }, { baseUrl, apiKey });
      setProgress(80);
      if (!reply.success) throw new Error(reply.error || "生成歌词失败");
      const text = firstChoice(reply.data);
      if (!text) throw new Error("未获取到生成的歌词内容");
      setProgress(100);
      onLyrics(text);
      setTimeout(() => {
        setInput("");
        setProgress(0);
        onClose();
      }, 500);
    } catch (e) {
      console.error("[GenMusic] 生成歌词失败:", e);
      window.alert((e instanceof Error && e.message) || "生成歌词失败");
    } finally {
      setBusy(false);
    }
  };

  const box = isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-300 bg-white text-zinc-900";
  return (
    <div role="dialog" aria-label={TITLE} className={`flex flex-col gap-2 rounded border p-2 ${box}`} onMouseDown={(e) => e.stopPropagation()}>
      <div className="text-xs font-medium">{TITLE}</div>
      <label className="flex flex-col gap-1 text-[11px]">
        音乐风格或歌曲名称
        <input className={`rounded border px-2 py-1 text-xs ${box}`} placeholder="例如：轻快的夏日城市流行乐、关于爱情的抒情歌曲" value={input}
          onChange={(e) => setInput(e.target.value)} onKeyDown={(e) => { if (e.key === "Enter") void start(); }} />
      </label>
      <label className="flex flex-col gap-1 text-[11px]">
        Chat 模型
        <select className={`rounded border px-2 py-1 text-xs ${box}`} value={entry?.id ?? ""} onChange={(e) => onChoose(e.target.value)}>
          {chats.map((c) => <option key={c.id} value={c.id}>{c.provider || c.modelName || c.id}</option>)}
        </select>
      </label>
      {progress > 0 && <div className="text-[10px] opacity-70" data-testid="lyrics-progress">{progress}%</div>}
      <div className="flex justify-end gap-2">
        <button type="button" className="rounded px-2 py-1 text-xs" onClick={onClose}>取消</button>
        <button type="button" className="rounded bg-blue-600 px-2 py-1 text-xs text-white" disabled={busy} onClick={() => void start()}>开始生成</button>
      </div>
    </div>
  );
}
