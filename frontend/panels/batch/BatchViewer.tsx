// The full-screen viewer and the details pane of one batch item.
import { useEffect, useState } from "react";
import type { HistoryItem } from "../../editor/types";
import { AudioPlayer } from "../../ui/AudioPlayer";
import { batchKind, promptText, typeLabel, wholeSeconds } from "./batchRules";
import { cardSource, mjSources } from "./BatchCard";

interface MediaProps {
  item: HistoryItem;
  isDark: boolean;
  localUrl: string | undefined;
  localMj: string[] | undefined;
  audioUrl: string | undefined;
}

function ItemMedia({ item, isDark, localUrl, localMj, audioUrl }: MediaProps) {
  const kind = batchKind(item);
  const src = cardSource(item, localUrl);
  const prompt = promptText(item);
  if (kind === "video") return src ? <video src={src} controls autoPlay className="max-h-[80vh] max-w-full" /> : null;
  if (kind === "audio") {
    const url = audioUrl ?? src ?? item.audioUrl;
    return (
      <div className="w-[480px] max-w-full space-y-2">
        {url && <AudioPlayer audioUrl={url} isDark={isDark} title={prompt || "音频"} />}
        {prompt && <p className="text-sm">{prompt}</p>}
      </div>
    );
  }
  if (kind === "mj") {
    return (
      <div className="grid max-h-[80vh] grid-cols-2 gap-2">
        {mjSources(item, localMj).slice(0, 4).map((url, i) => <img key={i} src={url} alt="" className="max-h-[38vh] object-contain" />)}
      </div>
    );
  }
  return src ? <img src={src} alt="" className="max-h-[80vh] max-w-full object-contain" /> : null;
}

export function BatchViewer(props: MediaProps & { onClose(): void }) {
  const { onClose } = props;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div className="fixed inset-0 z-[210] flex flex-col items-center justify-center bg-black/90" data-testid="batch-viewer" onClick={onClose}>
      <div onClick={(e) => e.stopPropagation()}>
        <ItemMedia {...props} />
      </div>
      <button type="button" className="mt-4 rounded bg-white/10 px-3 py-1 text-sm text-white" onClick={onClose}>关闭（按 ESC 或点击背景）</button>
      <p className="mt-2 text-xs text-zinc-400">按 ESC 或点击背景关闭</p>
    </div>
  );
}

export const COPIED_SHOWN_MS = 2000;

export function BatchDetails(props: MediaProps & { onClose(): void }) {
  const { item, isDark, onClose } = props;
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), COPIED_SHOWN_MS);
    return () => clearTimeout(t);
  }, [copied]);
  const kind = batchKind(item);
  const prompt = promptText(item);
  const seconds = wholeSeconds(item);
  const copy = () => {
    navigator.clipboard.writeText(prompt).then(() => setCopied(true), (e: unknown) => {
      console.error("[BatchManageModal] 复制失败:", e);
      alert("复制失败，请手动复制");
    });
  };
  return (
    <div className="fixed inset-0 z-[205] flex items-center justify-center bg-black/60" onClick={onClose}>
      <div className={`max-h-[90vh] w-[720px] max-w-[95vw] overflow-y-auto rounded-xl p-4 ${isDark ? "bg-zinc-900 text-zinc-100" : "bg-white text-zinc-900"}`} onClick={(e) => e.stopPropagation()}>
        <h3 className="mb-3 text-sm font-medium">素材详情</h3>
        <div className="flex justify-center"><ItemMedia {...props} /></div>
        <dl className="mt-3 space-y-1 text-xs">
          <div>模型：{item.modelName ?? ""}</div>
          <div>时间：{item.time ?? ""}</div>
          <div>类型：{typeLabel(kind)}</div>
          {kind === "audio" && seconds !== null && <div>时长：{seconds}秒</div>}
          {Boolean(item.localCacheUrl) && <span className="inline-block rounded bg-emerald-600 px-1.5 py-0.5 text-white">本地缓存</span>}
        </dl>
        <div className="mt-3">
          <div className="mb-1 flex items-center justify-between text-xs font-medium">
            <span>历史提示词</span>
            <button type="button" className="rounded border px-2 py-0.5" onClick={copy}>{copied ? "已复制" : "复制"}</button>
          </div>
          <p className="whitespace-pre-wrap text-xs">{prompt || "无提示词"}</p>
        </div>
        <div className="mt-4 text-right">
          <button type="button" className="rounded border px-3 py-1 text-sm" onClick={onClose}>关闭</button>
        </div>
      </div>
    </div>
  );
}
