// Group frames, their tool bars and collection cards, drawn in canvas units in the content layer.
import { ChevronsDownUp, ChevronsUpDown, Folder, GripVertical, Palette, Play, Ungroup, Workflow } from "lucide-react";
import { useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { computeNodesBounds } from "./geometry";
import { collectionCardPosition, GROUP_COLORS, groupDisplayColor, groupToolbarTop } from "./groups";
import type { GroupRecord, NodeRecord, Rect } from "./types";

export interface GroupActions {
  onDragStart(groupId: string, e: ReactMouseEvent): void;
  onResize(groupId: string, rect: Rect): void;
  onRename(groupId: string, name: string): void;
  onColor(groupId: string, color: string): void;
  onTogglePreviewCollapsed(groupId: string): void;
  onExecute(groupId: string): void;
  /** Absent while workflow files cannot be written. */
  onExportWorkflow?: (groupId: string) => void;
  onUngroup(groupId: string): void;
  onExpandCollection(groupId: string): void;
  onMoveCollection(groupId: string, x: number, y: number): void;
}

interface Props {
  groups: readonly GroupRecord[];
  nodesById: ReadonlyMap<string, NodeRecord>;
  zoom: number;
  /** Screen y of the canvas origin: the tool bars keep clear of the top bar. */
  viewY: number;
  isDark: boolean;
  actions: GroupActions;
}

const stop = (e: ReactMouseEvent) => e.stopPropagation();

/** Drag with window listeners; `move` gets the movement in canvas units. */
function dragWithPointer(e: ReactMouseEvent, zoom: number, move: (dx: number, dy: number) => void): void {
  e.stopPropagation();
  e.preventDefault();
  const sx = e.clientX;
  const sy = e.clientY;
  const onMove = (m: MouseEvent) => move((m.clientX - sx) / zoom, (m.clientY - sy) / zoom);
  const onUp = () => {
    window.removeEventListener("mousemove", onMove);
    window.removeEventListener("mouseup", onUp);
  };
  window.addEventListener("mousemove", onMove);
  window.addEventListener("mouseup", onUp);
}

function ToolButton({ title, onClick, children }: { title: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      className="flex h-6 w-6 items-center justify-center rounded text-zinc-400 hover:bg-zinc-700/60 hover:text-zinc-100"
      onMouseDown={stop}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      {children}
    </button>
  );
}

function GroupToolbar({ group, bounds, zoom, viewY, isDark, actions }: { group: GroupRecord; bounds: Rect; zoom: number; viewY: number; isDark: boolean; actions: GroupActions }) {
  const [editing, setEditing] = useState<string | null>(null);
  const [palette, setPalette] = useState(false);
  const color = groupDisplayColor(group.color, isDark);
  const save = () => {
    const name = editing?.trim();
    if (name) actions.onRename(group.id, name);
    setEditing(null);
  };
  return (
    <div
      data-group-toolbar={group.id}
      className="absolute z-[100] flex origin-top-left cursor-move items-center gap-0.5 rounded-md border border-zinc-700/80 bg-zinc-900/95 py-0.5 pr-1 pl-2 text-xs text-zinc-200 shadow-md"
      style={{ left: bounds.x, top: groupToolbarTop(bounds.y, bounds.height, zoom, viewY), transform: `scale(${1 / zoom})`, borderLeft: `2px solid ${color}` }}
      onMouseDown={(e) => actions.onDragStart(group.id, e)}
    >
      {editing !== null ? (
        <input
          autoFocus
          className="w-28 rounded bg-zinc-800 px-1 py-0.5 text-xs outline-none"
          value={editing}
          onMouseDown={stop}
          onChange={(e) => setEditing(e.target.value)}
          onBlur={save}
          onKeyDown={(e) => {
            if (e.key === "Enter") save();
            if (e.key === "Escape") setEditing(null);
          }}
        />
      ) : (
        <span className="max-w-40 cursor-text truncate px-1" data-testid="group-name" onMouseDown={stop} onClick={() => setEditing(group.name)}>
          {group.name}
        </span>
      )}
      <ToolButton title={group.previewCollapsed ? "显示组内节点" : "预览折叠组内节点"} onClick={() => actions.onTogglePreviewCollapsed(group.id)}>
        {group.previewCollapsed ? <ChevronsUpDown size={14} /> : <ChevronsDownUp size={14} />}
      </ToolButton>
      <ToolButton title="整组执行" onClick={() => actions.onExecute(group.id)}>
        <Play size={14} />
      </ToolButton>
      {actions.onExportWorkflow && (
        <ToolButton title="创建工作流" onClick={() => actions.onExportWorkflow?.(group.id)}>
          <Workflow size={14} />
        </ToolButton>
      )}
      <div className="relative">
        <ToolButton title="背景颜色" onClick={() => setPalette((p) => !p)}>
          <Palette size={14} />
        </ToolButton>
        {palette && (
          <div className="absolute top-7 left-0 flex gap-1 rounded-md border border-zinc-700 bg-zinc-900 p-1.5" onMouseDown={stop}>
            {GROUP_COLORS.map((c) => (
              <button
                key={c}
                type="button"
                title={c}
                className={`h-4 w-4 rounded-full border ${c === group.color ? "border-sky-400" : "border-zinc-600"}`}
                style={{ background: groupDisplayColor(c, isDark) }}
                onClick={() => {
                  actions.onColor(group.id, c);
                  setPalette(false);
                }}
              />
            ))}
          </div>
        )}
      </div>
      <ToolButton title="解组" onClick={() => actions.onUngroup(group.id)}>
        <Ungroup size={14} />
      </ToolButton>
    </div>
  );
}

export function GroupLayer({ groups, nodesById, zoom, viewY, isDark, actions }: Props) {
  return (
    <>
      {groups.map((g) => {
        if (g.collapsed) return <CollectionCard key={g.id} group={g} nodesById={nodesById} zoom={zoom} actions={actions} />;
        const b = computeNodesBounds(g.nodeIds, nodesById);
        if (b.width === 0 && b.height === 0) return null;
        const color = groupDisplayColor(g.color, isDark);
        const tint = !isDark && g.color.toLowerCase() === "#ffffff" ? "#a3a3a318" : `${color}10`;
        return (
          <div key={g.id}>
            <div
              className="group-frame pointer-events-none absolute z-[5] rounded-xl"
              data-group-id={g.id}
              style={{ left: b.x, top: b.y, width: b.width, height: b.height, border: `2px dashed ${color}`, background: tint, opacity: 0.6 }}
            >
              {(["top", "bottom", "left", "right"] as const).map((edge) => (
                <div
                  key={edge}
                  className="pointer-events-auto absolute"
                  style={edge === "top" || edge === "bottom" ? { [edge]: 0, left: 0, right: 0, height: 12 } : { [edge]: 0, top: 0, bottom: 0, width: 12 }}
                  onMouseDown={stop}
                />
              ))}
              <div
                title="拖拽缩放分组"
                className="pointer-events-auto absolute cursor-nwse-resize rounded-sm"
                style={{ right: -6, bottom: -6, width: 20, height: 20, borderRight: `3px solid ${color}`, borderBottom: `3px solid ${color}` }}
                onMouseDown={(e) => dragWithPointer(e, zoom, (dx, dy) => actions.onResize(g.id, { x: b.x, y: b.y, width: Math.max(40, b.width + dx), height: Math.max(40, b.height + dy) }))}
              />
            </div>
            <GroupToolbar group={g} bounds={b} zoom={zoom} viewY={viewY} isDark={isDark} actions={actions} />
          </div>
        );
      })}
    </>
  );
}

function CollectionCard({ group, nodesById, zoom, actions }: { group: GroupRecord; nodesById: ReadonlyMap<string, NodeRecord>; zoom: number; actions: GroupActions }) {
  const pos = collectionCardPosition(group, nodesById);
  const count = group.nodeIds.filter((id) => nodesById.has(id)).length;
  return (
    <div
      data-collection-id={group.id}
      data-canvas-overlay
      title="拖入节点收纳；点击展开恢复显示"
      className="absolute z-[25] flex min-w-40 -translate-x-1/2 -translate-y-1/2 flex-col gap-1 rounded-lg border border-zinc-700 bg-zinc-900/95 p-2 text-xs text-zinc-200 shadow-lg"
      style={{ left: pos.x, top: pos.y }}
      onMouseDown={stop}
    >
      <div
        className="flex cursor-move items-center gap-1.5"
        onMouseDown={(e) => dragWithPointer(e, zoom, (dx, dy) => actions.onMoveCollection(group.id, pos.x + dx, pos.y + dy))}
      >
        <GripVertical size={12} className="text-zinc-500" />
        <Folder size={14} className="text-amber-400" />
        <span className="truncate font-medium">{group.name}</span>
        <span className="ml-auto text-zinc-500">{count} 个节点</span>
      </div>
      <button
        type="button"
        title="展开后节点重新显示"
        className="rounded bg-zinc-800 px-2 py-1 text-zinc-300 hover:bg-zinc-700"
        onClick={() => actions.onExpandCollection(group.id)}
      >
        展开
      </button>
    </div>
  );
}
