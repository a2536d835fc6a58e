// "图层管理": the board's layers front to back, with visibility, renaming, deletion and reordering.
import { useState } from "react";
import { confirmAction } from "../../shell/dialog";
import { deleteLayer, layersOf, newLayer, panelOrder, swapLayers, type CanvasData } from "./boardModel";

interface Props {
  data: CanvasData;
  isDark: boolean;
  selected: string | null;
  onSelect: (id: string) => void;
  onWrite: (next: CanvasData) => void;
}

export function LayersPanel({ data, isDark, selected, onSelect, onWrite }: Props) {
  const [renaming, setRenaming] = useState<string | null>(null);
  const [dragging, setDragging] = useState<string | null>(null);
  const layers = layersOf(data);
  const add = () => {
    const l = newLayer(layers, Date.now());
    onWrite({ ...data, layers: [...layers, l] });
    onSelect(l.id);
  };
  const patch = (id: string, p: { name?: string; visible?: boolean }) => onWrite({ ...data, layers: layers.map((l) => (l.id === id ? { ...l, ...p } : l)) });
  const remove = async (id: string, name: string) => {
    try {
      if (await confirmAction(`确定要删除图层"${name}"吗？该图层上的所有元素也会被删除。`)) onWrite(deleteLayer(data, id));
    } catch (e) {
      console.error("[CanvasNode] 删除图层失败:", e);
    }
  };
  const box = isDark ? "bg-neutral-900/95 text-neutral-200 border-neutral-700" : "bg-white/95 text-neutral-800 border-neutral-200";
  return (
    <div className={`absolute right-2 top-2 w-56 rounded border p-2 text-xs shadow ${box}`} onPointerDown={(e) => e.stopPropagation()}>
      <div className="mb-1 flex items-center justify-between">
        <span className="font-medium">图层管理</span>
        <button type="button" className="rounded bg-blue-600 px-1.5 text-white" onClick={add}>新建图层</button>
      </div>
      {layers.length === 0 && <div className="py-2 text-center opacity-70">暂无图层，点击"新建图层"开始</div>}
      {panelOrder(layers).map((l) => (
        <div
          key={l.id}
          draggable={renaming !== l.id}
          onDragStart={() => setDragging(l.id)}
          onDragOver={(e) => e.preventDefault()}
          onDrop={() => {
            if (dragging) onWrite({ ...data, layers: swapLayers(layers, dragging, l.id) });
            setDragging(null);
          }}
          onClick={() => onSelect(l.id)}
          className={`flex items-center gap-1 rounded px-1 py-0.5 ${selected === l.id ? "bg-blue-600/30" : ""}`}
        >
          {renaming === l.id ? (
            <input
              autoFocus
              defaultValue={l.name}
              className="min-w-0 flex-1 bg-transparent outline-none"
              onKeyDown={(e) => {
                e.stopPropagation();
                if (e.key === "Enter") {
                  const name = e.currentTarget.value.trim();
                  if (name) patch(l.id, { name });
                  setRenaming(null);
                } else if (e.key === "Escape") setRenaming(null);
              }}
              onBlur={() => setRenaming(null)}
            />
          ) : (
            <span className={`min-w-0 flex-1 truncate ${l.visible ? "" : "opacity-50"}`}>{l.name}</span>
          )}
          <button type="button" onClick={(e) => (e.stopPropagation(), patch(l.id, { visible: !l.visible }))}>{l.visible ? "隐藏" : "显示"}</button>
          <button type="button" onClick={(e) => (e.stopPropagation(), setRenaming(l.id))}>重命名</button>
          <button type="button" onClick={(e) => (e.stopPropagation(), void remove(l.id, l.name))}>删除</button>
        </div>
      ))}
    </div>
  );
}
