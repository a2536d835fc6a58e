// Pieces the character and scene bodies share: labelled selects, the badges and the progress bar.
import { useCallback, type ReactNode } from "react";
import type { NodeRecord } from "../../common/records";
import { useEditorStore, useFrameServices } from "../../editor/context";
import { useNode } from "../../editor/useNode";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { upstreamCounts } from "./characterScene";
import type { RunServices } from "./characterSceneRuns";

export interface Option {
  value: string;
  label: string;
}

export const tone = (isDark: boolean) => ({
  label: isDark ? "text-zinc-400" : "text-zinc-600",
  field: isDark ? "bg-zinc-800 border-zinc-700 text-zinc-100" : "bg-white border-zinc-300 text-zinc-900",
});

export function SelectField({ label, value, options, onChange, isDark, testId }: {
  label: string; value: string; options: readonly Option[]; onChange(value: string): void; isDark: boolean; testId?: string;
}) {
  const t = tone(isDark);
  return (
    <label className="flex flex-col gap-1 text-xs">
      <span className={t.label}>{label}</span>
      <select className={`rounded border px-2 py-1 ${t.field}`} value={value} onChange={(e) => onChange(e.target.value)} data-testid={testId}>
        {options.map((o) => <option key={o.value} value={o.value}>{o.label}</option>)}
      </select>
    </label>
  );
}

export function Section({ children }: { children: ReactNode }) {
  return <div className="flex flex-col gap-2 p-3 text-xs">{children}</div>;
}

export function ReferenceBadge({ images }: { images: readonly string[] }) {
  if (images.length === 0) return null;
  return (
    <div className="flex items-center gap-1 text-green-400" data-testid="reference-badge">
      <span>✅</span>
      <span>{`引用图片成功 (${images.length}张)`}</span>
    </div>
  );
}

export function UpstreamBadge({ nodeId }: { nodeId: string }) {
  const store = useEditorStore();
  const counts = useStore(store, useShallow((s) => upstreamCounts(s.nodes, s.connections, nodeId)));
  if (counts.text === 0 && counts.agent === 0) return null;
  return (
    <div className="flex flex-wrap items-center gap-1 text-sky-400" data-testid="upstream-badge">
      <span>📝</span>
      <span>上游已连接:</span>
      {counts.text > 0 && <span>{`文字节点(${counts.text}个)`}</span>}
      {counts.agent > 0 && <span>{`Agent节点(${counts.agent}个)`}</span>}
    </div>
  );
}

export function ProgressBar({ percent }: { percent: number }) {
  const p = Math.max(0, Math.min(100, percent));
  return (
    <div className="h-1.5 w-full overflow-hidden rounded bg-zinc-700">
      <div className="h-full bg-blue-500 transition-all" style={{ width: `${p}%` }} />
    </div>
  );
}

export const EMPTY_RESULT = <div className="py-6 text-center text-zinc-500">点击"生成"按钮开始生成</div>;

/** The node, the store's writes and the run services of one character or scene body. */
export function useCharacterSceneNode(nodeId: string) {
  const { node, queries } = useNode(nodeId);
  const store = useEditorStore();
  const services = useFrameServices();
  const patch = useCallback((p: Record<string, unknown>) => store.getState().updateNodeSettings(nodeId, p), [store, nodeId]);
  const runServices = useCallback(
    (): RunServices => ({
      nodeId,
      document: () => store.getState(),
      updateNode: (id: string, p: Partial<NodeRecord>) => store.getState().updateNode(id, p),
      apiConfigs: services?.apiConfigs ?? [],
      globalApiKey: services?.globalApiKey ?? "",
      alert: (message: string) => window.alert(message),
    }),
    [nodeId, store, services],
  );
  return { node, queries, store, services, patch, runServices };
}

export const str = (v: unknown): string => (typeof v === "string" ? v : "");
