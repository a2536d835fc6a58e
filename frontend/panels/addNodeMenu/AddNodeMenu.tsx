// The add-node menu: opened by a double-click on empty canvas or a connection released there; a
// choice asks the frame to create the node and connect it.
import { ChevronRight, Clapperboard } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import type { AddNodeRequest } from "../../canvas/document";
import { HIDDEN_ADD_NODE_MENU, isCreateMenu, type AddNodeMenuState } from "../../canvas/contextMenuState";
import { nodeTypeIcon } from "../../canvas/nodeIcons";
import type { NodeRecord, Setter } from "../slotTypes";
import { addNodeEntries, addNodeMenuPlacement, DIRECTOR_MODE, type AddNodeChoice, type AddNodeEntry } from "./entries";

export const SUBMENU_CLOSE_MS = 300;
export const AUTO_CLOSE_MS = 1500;

export interface AddNodeMenuProps {
  contextMenu: AddNodeMenuState;
  setContextMenu: Setter<AddNodeMenuState>;
  isDark: boolean;
  addNode(req: AddNodeRequest): void;
  nodes: readonly NodeRecord[];
}

function requestFor(type: string, m: AddNodeMenuState): AddNodeRequest {
  const req: AddNodeRequest = { type, x: m.worldX, y: m.worldY };
  if (m.sourceNodeId) req.sourceNodeId = m.sourceNodeId;
  if (m.sourceNodeIds?.length) req.sourceNodeIds = m.sourceNodeIds;
  if (m.targetNodeId) {
    req.targetNodeId = m.targetNodeId;
    if (m.targetInputType) req.targetInputType = m.targetInputType;
  }
  return req;
}

function useTimer() {
  const ref = useRef<ReturnType<typeof setTimeout> | null>(null);
  const api = useMemo(
    () => ({
      start(ms: number, fn: () => void, once = false) {
        if (once && ref.current !== null) return;
        if (ref.current !== null) clearTimeout(ref.current);
        ref.current = setTimeout(() => {
          ref.current = null;
          fn();
        }, ms);
      },
      cancel() {
        if (ref.current !== null) clearTimeout(ref.current);
        ref.current = null;
      },
    }),
    [],
  );
  useEffect(() => api.cancel, [api]);
  return api;
}

export default function AddNodeMenu({ contextMenu, setContextMenu, isDark, addNode, nodes }: AddNodeMenuProps) {
  const rootRef = useRef<HTMLDivElement>(null);
  const [openSub, setOpenSub] = useState<{ type: string; top: number } | null>(null);
  const [grown, setGrown] = useState(false);
  const subTimer = useTimer();
  const autoClose = useTimer();
  const create = isCreateMenu(contextMenu);
  const sourceId = contextMenu.sourceNodeId ?? contextMenu.sourceNodeIds?.[0];
  const source = sourceId ? nodes.find((n) => n.id === sourceId) : undefined;
  const { entries, director } = useMemo(() => addNodeEntries(source, !sourceId), [source, sourceId]);
  const all: AddNodeEntry[] = director ? [...entries, DIRECTOR_MODE] : entries;
  const place = addNodeMenuPlacement({
    x: contextMenu.x, y: contextMenu.y, entries: entries.length, director, create, win: { width: window.innerWidth, height: window.innerHeight },
  });

  const close = useMemo(() => () => setContextMenu(HIDDEN_ADD_NODE_MENU), [setContextMenu]);

  useEffect(() => {
    const id = requestAnimationFrame(() => setGrown(true));
    return () => cancelAnimationFrame(id);
  }, []);

  // Escape, a press elsewhere and a pointer that stays away close it.
  useEffect(() => {
    const inside = (t: EventTarget | null) => !!rootRef.current && t instanceof Node && rootRef.current.contains(t);
    const down = (e: MouseEvent) => !inside(e.target) && close();
    const key = (e: KeyboardEvent) => e.key === "Escape" && close();
    const move = (e: MouseEvent) => (inside(e.target) ? autoClose.cancel() : autoClose.start(AUTO_CLOSE_MS, close, true));
    window.addEventListener("mousedown", down, true);
    window.addEventListener("keydown", key);
    window.addEventListener("mousemove", move);
    return () => {
      window.removeEventListener("mousedown", down, true);
      window.removeEventListener("keydown", key);
      window.removeEventListener("mousemove", move);
    };
  }, [close, autoClose]);

  const pick = (type: string) => {
    addNode(requestFor(type, contextMenu));
    close();
  };

  const skin = isDark ? "border-zinc-700/80 bg-zinc-900/98 text-zinc-300" : "border-zinc-200 bg-white/98 text-zinc-700";
  const hover = isDark ? "hover:bg-zinc-800 hover:text-white" : "hover:bg-zinc-100 hover:text-zinc-950";
  const rootStyle: CSSProperties = {
    left: place.left, top: place.top, width: place.width, maxHeight: place.height,
    transformOrigin: "top left", transition: create ? "transform 120ms ease-out, opacity 120ms ease-out" : undefined,
    transform: create && !grown ? "scale(0.92)" : "scale(1)", opacity: create && !grown ? 0 : 1,
  };
  const row = (c: AddNodeChoice, onEnter?: (el: HTMLElement) => void, parent = false) => {
    const Icon = c.type === DIRECTOR_MODE.type ? Clapperboard : nodeTypeIcon(c.type);
    return (
      <button
        key={c.type + (parent ? ":menu" : "")}
        type="button"
        data-node-type-option={parent ? undefined : c.type}
        data-submenu-parent={parent ? c.type : undefined}
        className={`flex h-8 w-full shrink-0 items-center gap-2 rounded-md px-2 text-left text-xs ${hover}`}
        onMouseEnter={(e) => onEnter?.(e.currentTarget)}
        onClick={parent ? undefined : () => pick(c.type)}
      >
        <Icon size={14} className="shrink-0 opacity-60" />
        <span className="flex-1 truncate">{c.label}</span>
        {parent && <ChevronRight size={12} className="opacity-50" />}
      </button>
    );
  };
  const enterEntry = (e: AddNodeEntry) => (el: HTMLElement) => {
    subTimer.cancel();
    if (!e.children) return subTimer.start(SUBMENU_CLOSE_MS, () => setOpenSub(null));
    setOpenSub({ type: e.type, top: el.getBoundingClientRect().top });
  };
  const sub = openSub ? all.find((e) => e.type === openSub.type) : undefined;
  const subLeft = place.left + place.width + 4 + place.width > window.innerWidth ? place.left - place.width - 4 : place.left + place.width + 4;

  return (
    <div
      ref={rootRef}
      data-canvas-overlay
      data-testid="add-node-menu"
      data-panel="add-node-menu"
      className={`fixed z-[200] flex flex-col rounded-xl border p-2 shadow-2xl shadow-black/40 ${skin}`}
      style={rootStyle}
      onMouseEnter={() => autoClose.cancel()}
      onMouseLeave={() => {
        autoClose.start(AUTO_CLOSE_MS, close);
        subTimer.start(SUBMENU_CLOSE_MS, () => setOpenSub(null));
      }}
      onMouseDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.preventDefault()}
    >
      <div className="flex min-h-0 flex-col overflow-y-auto">
        {entries.map((e) => row(e, enterEntry(e), !!e.children))}
        {director && (
          <div className={`mt-1 border-t pt-1 ${isDark ? "border-zinc-800" : "border-zinc-200"}`}>{row(DIRECTOR_MODE, enterEntry(DIRECTOR_MODE), true)}</div>
        )}
      </div>
      {sub?.children && openSub && (
        <div
          data-testid="add-node-submenu"
          className={`fixed z-[201] flex flex-col rounded-xl border p-1.5 shadow-2xl ${skin}`}
          style={{ left: subLeft, top: Math.min(openSub.top, window.innerHeight - 10 - sub.children.length * 32 - 12), width: place.width }}
          onMouseEnter={() => subTimer.cancel()}
          onMouseLeave={() => subTimer.start(SUBMENU_CLOSE_MS, () => setOpenSub(null))}
        >
          {sub.children.map((c) => row(c))}
        </div>
      )}
    </div>
  );
}
