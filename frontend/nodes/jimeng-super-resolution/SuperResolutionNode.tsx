// The super-resolution node: the connected picture, the result, 4K or 8K, the detail slider and
// the run against the user's super-resolution proxy.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import { useEditorStore, useFrameServices } from "../../editor/context";
import { useNode } from "../../editor/useNode";
import { contentStore, extractId, isContentRef } from "../../media/contentStore";
import { runStateOf, startSuperResRun, subscribeRuns } from "./superResRuns";
import { resolutionOf, scaleOf } from "./superResolution";

/** The input as a picture to show: a "content_ref:" resolved through the content store. */
function useShownInput(input: string | undefined): string | undefined {
  const [resolved, setResolved] = useState<{ ref: string; url: string | undefined } | null>(null);
  useEffect(() => {
    if (!input || !isContentRef(input)) return;
    let live = true;
    (async () => {
      await contentStore.init();
      return contentStore.get(extractId(input));
    })().then(
      (url) => live && setResolved({ ref: input, url: url ?? undefined }),
      (e: unknown) => {
        console.warn("[JimengSuperRes] content_ref 解析失败:", e);
        if (live) setResolved({ ref: input, url: undefined });
      },
    );
    return () => {
      live = false;
    };
  }, [input]);
  if (!input || !isContentRef(input)) return input;
  return resolved?.ref === input ? resolved.url : undefined;
}

export function SuperResolutionNode({ node: framed, isDark }: NodeBodyProps) {
  const { node: stored, queries } = useNode(framed.id);
  const node = stored ?? framed;
  const id = node.id;
  const store = useEditorStore();
  const services = useFrameServices();
  const input = useMemo(() => queries.getConnectedInputImages(id)[0], [queries, id]);
  const shown = useShownInput(input);
  const run = useSyncExternalStore(subscribeRuns, () => runStateOf(id));
  const resolution = resolutionOf(node.settings.resolution);
  const scale = scaleOf(node.settings.scale);

  const patchSettings = (change: Record<string, unknown>) => {
    const n = store.getState().nodes.find((x) => x.id === id);
    if (n) store.getState().updateNode(id, { settings: { ...n.settings, ...change } });
  };
  const start = () =>
    void startSuperResRun(store, id, {
      baseUrl: services?.jimengSuperResUrl ?? "",
      apiKey: services?.jimengSuperResApiKey ?? "",
      generateId: services?.generateId,
    });

  const muted = isDark ? "text-zinc-400" : "text-zinc-500";
  const field = `rounded border px-1 py-0.5 text-xs ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-300 bg-white text-zinc-800"}`;

  return (
    <div className="flex h-full flex-col gap-2 overflow-y-auto p-2 text-xs" data-scrollable="true" data-node-id={id} data-node-type="jimeng-super-resolution">
      {shown ? (
        <img src={shown} alt="" className="h-24 w-full rounded object-contain" draggable={false} data-testid="super-res-input" />
      ) : (
        <div className={`flex h-24 items-center justify-center rounded border border-dashed ${isDark ? "border-zinc-700" : "border-zinc-300"} ${muted}`}>连接图片</div>
      )}
      {node.content && <img src={node.content} alt="" className="max-h-40 w-full rounded object-contain" draggable={false} data-testid="super-res-result" />}
      <div className="flex items-center gap-2">
        <select className={field} value={resolution} onChange={(e) => patchSettings({ resolution: e.target.value })} data-testid="super-res-resolution">
          <option value="4k">4K</option>
          <option value="8k">8K</option>
        </select>
        <span className={muted}>细节</span>
        <input type="range" min={0} max={100} value={scale} className="flex-1" onChange={(e) => patchSettings({ scale: Number(e.target.value) })} data-testid="super-res-scale" />
        <span className="w-6 text-right">{scale}</span>
      </div>
      {run.error && <div className="break-words text-red-500" data-testid="super-res-error">{run.error}</div>}
      <button
        type="button" disabled={!input || run.running} onClick={start} data-testid="super-res-run"
        className="mt-auto w-full rounded bg-blue-600 px-2 py-1.5 text-xs text-white hover:bg-blue-500 disabled:opacity-50"
      >
        {run.running ? "超清中…" : "生成超清"}
      </button>
    </div>
  );
}
