// The node's eraser: its side panel ("橡皮工具") and, over the picture, the brush canvas for the
// coloured marks. Both mounts read one state per node.
import { useEffect, useMemo } from "react";
import { useEditorStore, useFrameServices } from "../../../editor/context";
import { BrushMaskEditor } from "../../../ui/BrushMaskEditor";
import { defaultEraserModel, ERASER_MARK_COLORS, ERASER_RESOLUTIONS, eraserModelName, offeredEraserModels, type EraserResolution, type MarkColorKey } from "./eraser";
import { runEraser } from "./eraserRun";
import { DEFAULT_MARK_NAMES, openEraserState, readEraserState, useEraserState } from "./eraserState";
import type { EraserToolProps } from "./toolProps";

const COLOR_KEYS = Object.keys(ERASER_MARK_COLORS) as MarkColorKey[];

export default function EraserTool({ node, imageUrl, layer, isDark, onClose }: EraserToolProps) {
  const [state, patch] = useEraserState(node.id);
  const services = useFrameServices();
  const store = useEditorStore();
  const offered = useMemo(() => offeredEraserModels(services?.apiConfigs), [services?.apiConfigs]);

  // The panel mounts once per opening: that is when the tool starts afresh.
  useEffect(() => {
    if (layer) return;
    openEraserState(node.id);
    if (!readEraserState(node.id).modelId) patch({ modelId: defaultEraserModel(offered) });
    // Only on opening: a later change of the model list keeps the user's choice.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [layer, node.id]);

  const mark = ERASER_MARK_COLORS[state.colorKey];
  if (layer) {
    if (!state.canvasOpen) return null;
    return (
      <div className="absolute inset-0 z-30" data-testid="eraser-canvas" onMouseDown={(e) => e.stopPropagation()} onDoubleClick={(e) => e.stopPropagation()}>
        <BrushMaskEditor
          imageUrl={imageUrl}
          variant="canvas-only"
          outputType="red-composite"
          externalBrushWidth={state.brushSize}
          markColor={{ r: mark.r, g: mark.g, b: mark.b }}
          isDark={isDark}
          onSave={(blob, info) => patch({ composite: blob, markColorNamesZh: info?.markColorNamesZh.length ? [...info.markColorNamesZh] : [...DEFAULT_MARK_NAMES] })}
          onClose={() => patch({ canvasOpen: false })}
        />
      </div>
    );
  }

  const closeAll = () => {
    patch({ canvasOpen: false });
    onClose();
  };
  const chosen = offered.find((c) => c.id === state.modelId);
  const start = async () => {
    const composite = state.composite;
    if (!composite || state.busy) return;
    const s = store.getState();
    const doc = { getNodes: () => store.getState().nodes, setNodes: s.setNodes, setConnections: s.setConnections, generateId: services?.generateId, setHistory: s.setHistory };
    patch({ busy: true, error: "" });
    const failure = await runEraser(doc, {
      sourceId: node.id, composite, markColorNamesZh: state.markColorNamesZh, modelId: state.modelId, modelName: chosen ? eraserModelName(chosen) : state.modelId,
      resolution: state.resolution, apiConfigs: services?.apiConfigs, globalApiKey: services?.globalApiKey,
    });
    if (failure) return patch({ busy: false, error: failure });
    patch({ busy: false, composite: null, markColorNamesZh: [...DEFAULT_MARK_NAMES], canvasOpen: false });
    onClose();
  };

  const field = isDark ? "bg-neutral-800 border-neutral-700 text-neutral-100" : "bg-white border-neutral-300 text-neutral-900";
  const subtle = isDark ? "text-neutral-400" : "text-neutral-500";
  return (
    <div
      className={`w-[288px] rounded-lg border p-3 text-xs shadow-lg ${isDark ? "border-neutral-700 bg-neutral-900 text-neutral-100" : "border-neutral-200 bg-white text-neutral-900"}`}
      data-testid="eraser-panel"
      onMouseDown={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
      onWheel={(e) => e.stopPropagation()}
    >
      <div className="mb-2 flex items-center justify-between">
        <span className="text-sm font-medium">橡皮工具</span>
        <button type="button" aria-label="关闭" className={subtle} onClick={closeAll}>×</button>
      </div>
      <label className="mb-2 block">
        <span className={`mb-1 block ${subtle}`}>模型</span>
        <select className={`w-full rounded border px-2 py-1 ${field}`} value={state.modelId} onChange={(e) => patch({ modelId: e.target.value })}>
          {offered.map((c) => (
            <option key={c.id} value={c.id}>{eraserModelName(c)}</option>
          ))}
        </select>
      </label>
      <label className="mb-2 block">
        <span className={`mb-1 block ${subtle}`}>分辨率</span>
        <select className={`w-full rounded border px-2 py-1 ${field}`} value={state.resolution} onChange={(e) => patch({ resolution: e.target.value as EraserResolution })}>
          {ERASER_RESOLUTIONS.map((r) => (
            <option key={r} value={r}>{r}</option>
          ))}
        </select>
      </label>
      <div className="mb-2">
        <span className={`mb-1 block ${subtle}`}>笔刷颜色</span>
        <div className="flex gap-2">
          {COLOR_KEYS.map((k) => {
            const c = ERASER_MARK_COLORS[k];
            return (
              <button
                key={k}
                type="button"
                title={c.title}
                aria-pressed={state.colorKey === k}
                className={`h-6 w-6 rounded-full border-2 ${state.colorKey === k ? "border-white ring-2 ring-blue-500" : "border-transparent"}`}
                style={{ background: `rgb(${c.r}, ${c.g}, ${c.b})` }}
                onClick={() => patch({ colorKey: k })}
              />
            );
          })}
        </div>
      </div>
      <label className="mb-2 block">
        <span className={`mb-1 block ${subtle}`}>{`笔刷大小 ${state.brushSize}`}</span>
        <input type="range" min={8} max={120} value={state.brushSize} className="w-full" onChange={(e) => patch({ brushSize: Number(e.target.value) })} />
      </label>
      <button type="button" className={`mb-2 w-full rounded border px-2 py-1 ${field}`} onClick={() => patch({ canvasOpen: !state.canvasOpen })}>
        {state.canvasOpen ? "收起涂抹" : "打开涂抹"}
      </button>
      <p className={`mb-2 ${subtle}`}>点「打开涂抹」在图上涂抹；松手后自动保存，再点「立即使用」</p>
      {state.error && <p className="mb-2 text-red-500" role="alert">{state.error}</p>}
      <div className="flex justify-end gap-2">
        <button
          type="button"
          className={`rounded border px-3 py-1 ${field}`}
          onClick={() => {
            patch({ composite: null });
            closeAll();
          }}
        >
          取消
        </button>
        <button type="button" className="rounded bg-blue-600 px-3 py-1 text-white disabled:opacity-50" disabled={!state.composite || state.busy} onClick={() => void start()}>
          {state.busy ? "擦除中…" : "立即使用"}
        </button>
      </div>
    </div>
  );
}
