// The stitch-back node: the crop record, the source picture and the repainted result it is fed,
// and the stitched picture, whose right click opens the preview menu.
import { useState, type MouseEvent as ReactMouseEvent } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import { useEditorStore, useFrameServices } from "../../editor/context";
import { useNode } from "../../editor/useNode";
import { findStitchInputs, mediaRefOf } from "./geometry";
import { stitchBlobs } from "./stitch";
import { APP_SOURCES, planStitch, runStitch } from "./stitchRun";

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
const hasPicture = (ref: { url: string; assetId: string } | null) => !!ref && (ref.url !== "" || ref.assetId !== "");

export function InpaintStitchNode({ node: framed, isDark }: NodeBodyProps) {
  const { node: stored } = useNode(framed.id);
  const node = stored ?? framed;
  const id = node.id;
  const store = useEditorStore();
  const services = useFrameServices();
  const [crop, source, result, record] = useStore(
    store,
    useShallow((s) => {
      const i = findStitchInputs(id, s.nodes, s.connections);
      return [i.crop, i.source, i.result, i.record];
    }),
  );
  const [running, setRunning] = useState(false);
  const [error, setError] = useState("");
  const ready = !!record && hasPicture(source ? mediaRefOf(source) : null) && hasPicture(result ? mediaRefOf(result) : null);

  const stitch = async () => {
    setError("");
    setRunning(true);
    try {
      const { nodes, connections } = store.getState();
      const plan = planStitch(id, nodes, connections);
      if ("error" in plan) throw new Error(plan.error);
      const done = await runStitch(plan, APP_SOURCES, stitchBlobs);
      const n = store.getState().nodes.find((x) => x.id === id);
      if (n) store.getState().updateNode(id, { content: done.content, settings: { ...n.settings, _stitchPreviewUrl: done.preview } });
    } catch (e) {
      console.error("[InpaintStitch] 拼回失败:", e);
      setError(messageOf(e, "拼回失败"));
    } finally {
      setRunning(false);
    }
  };

  const shown = (typeof node.settings._stitchPreviewUrl === "string" && node.settings._stitchPreviewUrl) || node.content;
  const openMenu = (e: ReactMouseEvent) => {
    if (!services?.setPreviewContextMenu || !node.content) return;
    e.preventDefault();
    e.stopPropagation();
    services.setPreviewContextMenu({ visible: true, x: e.clientX, y: e.clientY, nodeId: id, item: { url: node.content, type: "image", sourceNode: node } });
  };

  const muted = isDark ? "text-zinc-400" : "text-zinc-500";
  const status = (ok: boolean, done: string, wanted: string, key: string) => (
    <div className={`text-xs ${ok ? "text-emerald-500" : muted}`} data-status={key}>
      {ok ? `✓ ${done}` : `○ ${wanted}`}
    </div>
  );
  return (
    <div className={`flex h-full flex-col gap-2 overflow-auto p-3 ${isDark ? "text-zinc-100" : "text-zinc-800"}`} data-testid="inpaint-stitch">
      <div className="text-sm font-medium">无缝拼回</div>
      {status(!!crop, "裁剪局部重绘", "连接裁剪局部重绘", "crop")}
      {status(!!source, "图片输入-原图", "连接图片输入-原图", "source")}
      {status(!!result, "重绘结果", "连接重绘结果", "result")}
      {error && <div className="text-xs text-red-500" data-testid="inpaint-stitch-error">{error}</div>}
      <button
        type="button"
        className="rounded bg-sky-600 px-2 py-1 text-xs text-white hover:bg-sky-500 disabled:opacity-50"
        disabled={running || !ready}
        onMouseDown={(e) => e.stopPropagation()}
        onClick={() => void stitch()}
      >
        {running ? "拼回中…" : "拼回原图"}
      </button>
      {shown && (
        <img src={shown} alt="拼回结果" draggable={false} className="min-h-0 flex-1 object-contain" data-testid="inpaint-stitch-result" onContextMenu={openMenu} />
      )}
    </div>
  );
}
