// "新建角色": a stretch of one to three seconds of a video (an address or a finished history video)
// sent to the Sora character endpoint; the character lands in the library.
import { useState } from "react";
import type { ModelConfig } from "../../../common/modelConfig";
import type { HistoryItem, LibraryEntry, Setter } from "../../../editor/types";
import { Modal } from "../../../ui/Modal";
import { spanTenths } from "../../../nodes/generation/characterScene";
import { CharacterAlert, characterRequestOf, createSoraCharacter, CREATE_FAILED, defaultCharacterEndpoint } from "./soraCharacters";

export interface CreateCharacterModalProps {
  isOpen: boolean;
  onClose(): void;
  isDark: boolean;
  history: readonly HistoryItem[];
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
  onSetCharacterLibrary: Setter<LibraryEntry[]>;
}

const SUCCESS_MS = 1000;
const numberOf = (text: string): number => {
  const n = parseFloat(text);
  return Number.isFinite(n) ? n : 0;
};
const short = (text: unknown, n: number, fallback: string) => (typeof text === "string" && text ? text.slice(0, n) : fallback);

export function CreateCharacterModal({ isOpen, onClose, isDark, history, apiConfigs, globalApiKey, onSetCharacterLibrary }: CreateCharacterModalProps) {
  const [mode, setMode] = useState<"url" | "history">("url");
  const [url, setUrl] = useState("");
  const [itemId, setItemId] = useState<string | null>(null);
  const [start, setStart] = useState("1");
  const [end, setEnd] = useState("3");
  const [endpoint, setEndpoint] = useState("");
  const [busy, setBusy] = useState(false);
  const [success, setSuccess] = useState(false);
  const [listOpen, setListOpen] = useState(false);
  const videos = history.filter((h) => h.type === "video" && h.status === "completed" && h.url);
  const chosen = videos.find((h) => h.id === itemId) ?? null;

  const reset = () => {
    setUrl("");
    setItemId(null);
    setEndpoint("");
    setStart("1");
    setEnd("3");
    setSuccess(false);
  };
  const create = async () => {
    if (busy) return;
    const req = characterRequestOf({ mode, url, historyItem: chosen, start: numberOf(start), end: numberOf(end), endpoint }, apiConfigs, globalApiKey);
    if ("error" in req) return window.alert(req.error);
    setBusy(true);
    try {
      const entry = await createSoraCharacter(req);
      onSetCharacterLibrary((list) => [...list, entry as unknown as LibraryEntry]);
      setSuccess(true);
      setTimeout(() => {
        reset();
        onClose();
      }, SUCCESS_MS);
    } catch (e) {
      if (!(e instanceof CharacterAlert)) console.error("创建角色失败:", e);
      window.alert(e instanceof CharacterAlert ? e.message : CREATE_FAILED);
    } finally {
      setBusy(false);
    }
  };
  const field = isDark ? "border-zinc-700 bg-zinc-800" : "border-zinc-300 bg-white";
  const span = (spanTenths(numberOf(start), numberOf(end)) / 10).toFixed(1);
  return (
    <Modal isOpen={isOpen} onClose={onClose} title="新建角色" theme={isDark ? "dark" : "light"}>
      <div className="relative flex flex-col gap-3 text-xs" data-panel="create-character-dialog" data-testid="create-character-modal">
        <div className="flex flex-col gap-1">
          <span className="opacity-70">视频源</span>
          <div className="flex gap-2">
            <button type="button" aria-pressed={mode === "url"} className={`rounded px-2 py-0.5 ${mode === "url" ? "bg-blue-600 text-white" : field}`} onClick={() => setMode("url")}>输入视频 URL</button>
            <button type="button" aria-pressed={mode === "history"} className={`rounded px-2 py-0.5 ${mode === "history" ? "bg-blue-600 text-white" : field}`} onClick={() => setMode("history")}>从历史记录选择</button>
          </div>
          {mode === "url" ? (
            <input data-testid="character-video-url" className={`rounded border px-2 py-1 ${field}`} placeholder="输入视频 URL..." value={url} onChange={(e) => setUrl(e.target.value)} />
          ) : (
            <div className="relative">
              <button type="button" className={`w-full rounded border px-2 py-1 text-left ${field}`} onClick={() => setListOpen((o) => !o)}>
                {chosen ? `${short(chosen.prompt, 40, "未命名")}... - ${chosen.time}` : "选择历史记录中的视频..."}
              </button>
              {listOpen && (
                <div className={`absolute z-10 mt-1 max-h-60 w-full overflow-y-auto rounded border ${field}`}>
                  {videos.length === 0 ? <div className="p-2 opacity-60">暂无已完成的视频</div> : videos.map((h) => (
                    <button key={h.id} type="button" className="flex w-full items-center gap-2 p-1 text-left hover:bg-black/10" onClick={() => {
                      setItemId(h.id);
                      setUrl(h.url ?? "");
                      setListOpen(false);
                    }}>
                      <video src={h.url} muted className="h-12 w-20 rounded object-cover" />
                      <span className="flex-1">
                        <span className="block truncate">{short(h.prompt, 50, "未命名视频")}</span>
                        <span className="opacity-60">{`${h.modelName || "未知模型"} • ${h.time}`}</span>
                      </span>
                    </button>
                  ))}
                </div>
              )}
            </div>
          )}
          {url && <video src={url} controls className="max-h-40 w-full rounded" />}
        </div>
        <div className="flex flex-col gap-1">
          <span className="opacity-70">时间范围（秒，间隔需在 1-3 秒之间）</span>
          <div className="flex items-center gap-2">
            <input type="number" min={0} step={0.1} aria-label="开始时间" className={`w-20 rounded border px-2 py-1 ${field}`} value={start} onChange={(e) => setStart(e.target.value)} />
            <span>到</span>
            <input type="number" min={0} step={0.1} aria-label="结束时间" className={`w-20 rounded border px-2 py-1 ${field}`} value={end} onChange={(e) => setEnd(e.target.value)} />
            <span>{`秒（间隔: ${span}s）`}</span>
          </div>
        </div>
        <div className="flex flex-col gap-1">
          <span className="opacity-70">API 接口地址 (API Endpoint)</span>
          <input className={`rounded border px-2 py-1 ${field}`} placeholder={defaultCharacterEndpoint()} value={endpoint}
            onFocus={() => endpoint === "" && setEndpoint(defaultCharacterEndpoint())} onChange={(e) => setEndpoint(e.target.value)} />
          <span className="opacity-60">默认自动填充，可根据服务商要求修改路径</span>
        </div>
        <div className="flex justify-end gap-2">
          <button type="button" className={`rounded px-3 py-1 ${field}`} onClick={onClose}>取消</button>
          <button type="button" data-testid="create-character-submit" disabled={busy} className="rounded bg-blue-600 px-3 py-1 text-white disabled:opacity-50" onClick={() => void create()}>
            {busy ? "创建中..." : "创建角色"}
          </button>
        </div>
        {success && <div className="absolute inset-0 flex items-center justify-center rounded bg-green-600/90 text-base text-white">角色创建成功！</div>}
      </div>
    </Modal>
  );
}
