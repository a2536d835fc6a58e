// Controls both RunningHub node bodies show: the shared key, the id and site, the error box and
// the recent results.
import { useEffect, useState, type ReactNode } from "react";
import { writeCredential } from "../../canvas/credentials";
import { RH_OVERSEAS_BASE_URL } from "../../generation/endpoints";
import { rhApiKey } from "../../generation/runningHub";
import { isHttpUrl } from "../../media/blobs";
import { AudioPlayer } from "../../ui/AudioPlayer";
import type { RhGenerated } from "./rhRuns";
import { formatRunDuration, mediaKindOf, type RhMediaKind } from "./runningHubFields";

export function rhTone(isDark: boolean) {
  return {
    input: `nodrag w-full rounded border px-2 py-1 text-xs outline-none ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-300 bg-white text-zinc-900"}`,
    label: `text-[11px] font-medium ${isDark ? "text-zinc-300" : "text-zinc-600"}`,
    muted: `text-[10px] ${isDark ? "text-zinc-500" : "text-zinc-500"}`,
    button: `nodrag rounded px-2 py-1 text-xs disabled:opacity-50 ${isDark ? "bg-zinc-800 hover:bg-zinc-700 text-zinc-100" : "bg-zinc-100 hover:bg-zinc-200 text-zinc-900"}`,
    primary: "nodrag rounded bg-sky-600 px-2 py-1 text-xs text-white hover:bg-sky-500 disabled:opacity-50",
    card: `flex flex-col gap-1 rounded border p-2 ${isDark ? "border-zinc-700 bg-zinc-900/60" : "border-zinc-200 bg-zinc-50"}`,
    tag: `nodrag cursor-crosshair rounded border px-1 text-[10px] ${isDark ? "border-sky-700 text-sky-300" : "border-sky-300 text-sky-700"}`,
  };
}
export type RhTone = ReturnType<typeof rhTone>;

const OVERSEAS_HOST = (() => {
  try {
    return new URL(RH_OVERSEAS_BASE_URL).host;
  } catch {
    return RH_OVERSEAS_BASE_URL;
  }
})();

/** The one RunningHub key of the credential store, as a box; it is written when a fetch succeeds. */
export function useRhKey(): [string, (key: string) => void, (key: string) => Promise<void>] {
  const [key, setKey] = useState("");
  useEffect(() => {
    let live = true;
    rhApiKey()
      .then((stored) => {
        if (live && stored) setKey((typed) => typed || stored);
      })
      .catch((e: unknown) => console.error("[RunningHub] 读取 RH API Key 失败:", e instanceof Error ? e.message : e));
    return () => {
      live = false;
    };
  }, []);
  // A key that cannot be kept (no credential store here) still serves this page: the fetch stands.
  const store = (k: string) =>
    writeCredential("RH_API_KEY", k).catch((e: unknown) => console.error("[RunningHub] 保存 RH API Key 失败:", e instanceof Error ? e.message : e));
  return [key, setKey, store];
}

export function Field({ label, t, children }: { label: string; t: RhTone; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-1">
      <span className={t.label}>{label}</span>
      {children}
    </label>
  );
}

export interface RhHeaderProps {
  t: RhTone;
  apiKey: string;
  onKey(key: string): void;
  idLabel: string;
  idPlaceholder: string;
  typedId: string;
  onTypedId(text: string): void;
  overseas: boolean;
  onOverseas(on: boolean): void;
}

/** Key, id and site, in the order both panels show them. */
export function RhHeader(p: RhHeaderProps) {
  return (
    <>
      <Field label="RH API Key" t={p.t}>
        <input type="password" className={p.t.input} placeholder="在 RH 控制台获取" value={p.apiKey} autoComplete="off" onChange={(e) => p.onKey(e.target.value)} />
      </Field>
      <Field label={p.idLabel} t={p.t}>
        <input className={p.t.input} placeholder={p.idPlaceholder} value={p.typedId} onChange={(e) => p.onTypedId(e.target.value)} />
      </Field>
      <label className={`flex items-center gap-1 ${p.t.label}`}>
        <input type="checkbox" className="nodrag" checked={p.overseas} onChange={(e) => p.onOverseas(e.target.checked)} />
        使用海外地址 <span className={p.t.muted}>({OVERSEAS_HOST})</span>
      </label>
    </>
  );
}

export function ErrorBox({ message }: { message: string | undefined }) {
  if (!message) return null;
  return <div className="whitespace-pre-wrap rounded border border-red-500/40 bg-red-500/10 px-2 py-1 text-[11px] text-red-400" data-rh-error>{message}</div>;
}

/** A plain web link: the shell opens it in the system browser. */
export function WebLink({ href, children, className }: { href: string; children: ReactNode; className?: string }) {
  if (!isHttpUrl(href)) return <span className={className}>{children}</span>;
  return <a className={`nodrag ${className ?? ""}`} href={href} target="_blank" rel="noopener noreferrer">{children}</a>;
}

/** "生成结果": the last run's length and the last six results, newest first. */
export function RhResults({ t, isDark, results, durationMs, kindOf = mediaKindOf }: {
  t: RhTone; isDark: boolean; results: readonly RhGenerated[]; durationMs: unknown; kindOf?: (url: string) => RhMediaKind;
}) {
  if (results.length === 0) return null;
  const recent = results.slice(-6).reverse();
  return (
    <div className={t.card} data-rh-results>
      <div className={`flex justify-between ${t.label}`}>
        <span>生成结果</span>
        {typeof durationMs === "number" && <span className={t.muted}>{formatRunDuration(durationMs)}</span>}
      </div>
      <div className="grid grid-cols-3 gap-1">
        {recent.map((r) => {
          const kind = kindOf(r.fullUrl);
          if (kind === "audio") return <AudioPlayer key={r.id} audioUrl={r.fullUrl} isDark={isDark} title="音频" className="col-span-3" />;
          if (kind === "video") return <video key={r.id} src={r.fullUrl} muted controls className="w-full rounded" />;
          return (
            <WebLink key={r.id} href={r.fullUrl}>
              <img src={r.thumbUrl} alt="" className="aspect-square w-full rounded object-cover" />
            </WebLink>
          );
        })}
      </div>
    </div>
  );
}

