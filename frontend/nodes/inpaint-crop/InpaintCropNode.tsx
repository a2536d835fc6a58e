// The crop node: the selection (own numbers or the image node's selection) and its margin, cut out
// of the connected picture at full quality and handed to an image generation node.
import { useState } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { createNode } from "../../canvas/nodeFactory";
import type { NodeBodyProps } from "../../canvas/nodeTypes";
import { generateId as newId } from "../../common/ids";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { useEditorStore, useFrameServices } from "../../editor/context";
import { useNode } from "../../editor/useNode";
import { getCurrentModelSettings } from "../../generation/apiConfigStore";
import { cropPicture, loadCropInput } from "./crop";
import { cropValues, feedsImageGeneration, fieldNumber, generatorPosition, m8 } from "./geometry";

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

/** The picture node the first default-port input comes from. */
function sourceNodeOf(id: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): NodeRecord | undefined {
  const link = connections.find((c) => c.to === id && (!c.inputType || c.inputType === "default"));
  return link ? nodes.find((n) => n.id === link.from) : undefined;
}

function modelDefaults(): Record<string, unknown> {
  try {
    return { ...(getCurrentModelSettings("Image") ?? {}) };
  } catch (e) {
    console.error("Failed to load model defaults:", e);
    return {};
  }
}

export function InpaintCropNode({ node: framed, isDark }: NodeBodyProps) {
  const { node: stored, queries } = useNode(framed.id);
  const node = stored ?? framed;
  const id = node.id;
  const store = useEditorStore();
  const services = useFrameServices();
  const [source] = useStore(store, useShallow((s) => [sourceNodeOf(id, s.nodes, s.connections)]));
  const input = queries.getConnectedInputImages(id)[0];
  const [running, setRunning] = useState(false);
  const [error, setError] = useState("");
  const selection = source?.settings.cropSelection;
  const values = cropValues(node.settings, selection);

  const patchSettings = (change: Record<string, unknown>) => {
    const n = store.getState().nodes.find((x) => x.id === id);
    if (n) store.getState().updateNode(id, { settings: { ...n.settings, ...change } });
  };

  const addGenerator = () => {
    const { nodes, connections, setNodes, setConnections } = store.getState();
    const self = nodes.find((n) => n.id === id);
    if (!self || feedsImageGeneration(id, nodes, connections)) return;
    const makeId = services?.generateId ?? newId;
    const at = generatorPosition(self);
    const generator = createNode(makeId(), "gen-image", at.x, at.y, undefined, modelDefaults(), nodes);
    setNodes((ns) => [...ns, generator]);
    setConnections((cs) => [...cs, { id: makeId(), from: id, to: generator.id }]);
  };

  const apply = async () => {
    setError("");
    setRunning(true);
    try {
      const now = queries.getConnectedInputImages(id)[0];
      if (!now) throw new Error("请先连接一张图片");
      const cut = await cropPicture(await loadCropInput(now), values);
      const n = store.getState().nodes.find((x) => x.id === id);
      if (!n) return;
      store.getState().updateNode(id, { content: cut.content, settings: { ...n.settings, _cropStitcher: cut.record } });
      // After this update has landed, so the new node sees the crop's content.
      setTimeout(addGenerator, 0);
    } catch (e) {
      console.error("[InpaintCrop] 裁剪失败:", e);
      setError(messageOf(e, "裁剪失败"));
    } finally {
      setRunning(false);
    }
  };

  const muted = isDark ? "text-zinc-400" : "text-zinc-500";
  const field = `w-16 rounded border px-1 py-0.5 text-xs ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-300 bg-white text-zinc-800"}`;
  if (!input) {
    return (
      <div className={`flex h-full flex-col items-center justify-center gap-1 p-4 text-xs ${muted}`} data-testid="inpaint-crop-empty">
        <div>连接图片输入节点</div>
        <div>在图片上点击 ✂️ 框选裁剪区域</div>
      </div>
    );
  }
  const number = (label: string, key: string, value: number, min: number, suffix?: string) => (
    <label className="flex items-center gap-1 text-xs">
      <span className="w-8">{label}</span>
      <input
        type="number"
        min={min}
        className={field}
        value={value}
        data-field={key}
        onMouseDown={(e) => e.stopPropagation()}
        onChange={(e) => patchSettings({ [key]: fieldNumber(e.target.value, min) })}
      />
      {suffix && <span className={muted}>{suffix}</span>}
    </label>
  );
  return (
    <div className={`flex h-full flex-col gap-2 overflow-auto p-3 ${isDark ? "text-zinc-100" : "text-zinc-800"}`} data-testid="inpaint-crop">
      <div className="text-sm font-medium">裁剪局部重绘</div>
      {selection != null && <div className={`text-[11px] ${muted}`}>已从图片输入节点框选</div>}
      <div className="grid grid-cols-1 gap-1">
        {number("X", "cropX", values.x, 0)}
        {number("Y", "cropY", values.y, 0)}
        {number("W", "cropWidth", values.width, 8, `→ ${m8(values.width)} (8倍数)`)}
        {number("H", "cropHeight", values.height, 8, `→ ${m8(values.height)} (8倍数)`)}
        {number("上下文", "contextPixels", values.context, 0, "px 扩展")}
      </div>
      {error && <div className="text-xs text-red-500" data-testid="inpaint-crop-error">{error}</div>}
      <button
        type="button"
        className="rounded bg-sky-600 px-2 py-1 text-xs text-white hover:bg-sky-500 disabled:opacity-50"
        disabled={running}
        onMouseDown={(e) => e.stopPropagation()}
        onClick={() => void apply()}
      >
        {running ? "裁剪中…" : "应用裁剪"}
      </button>
      {node.content && (
        <>
          <img src={node.content} alt="裁剪结果" draggable={false} className="max-h-32 self-center object-contain" />
          <div className={`text-[11px] ${muted}`}>裁剪局部重绘、图片输入-原图</div>
        </>
      )}
    </div>
  );
}
