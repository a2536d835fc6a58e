// The menu of a frame grabbed from a video: sends the frame to the chat, the canvas, the last
// preview or the selected node. Every entry closes the menu afterwards.
import { Check, Image as ImageIcon, MessageSquare, MonitorPlay } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import type { ChatAttachment } from "../editor/nodeComponentProps";
import { HIDDEN_MENUS, type FrameContextMenuState } from "./canvasMenus";
import { applyFrameToSelected, FRAME_NODE_SIZE, frameChatAttachment, frameContentRef, frameInputNode, windowCentre } from "./frameMenu/actions";
import type { CanvasView, NodeAccess, NodeRecord, Setter, SlotBase } from "./slotTypes";

export interface FrameContextMenuProps extends SlotBase, NodeAccess {
  frameContextMenu: FrameContextMenuState;
  setFrameContextMenu: Setter<FrameContextMenuState>;
  view: CanvasView;
  selectedNodeId: string | null;
  updateNode(id: string, patch: Partial<NodeRecord>): void;
  setChatFiles?(update: (files: ChatAttachment[]) => ChatAttachment[]): void;
  setIsChatOpen?(open: boolean): void;
}

export const FRAME_MENU_WIDTH = 176;

export default function FrameContextMenu(props: FrameContextMenuProps) {
  const { frameContextMenu: menu, setFrameContextMenu, isDark, nodes, setNodes, view, selectedNodeId, updateNode, generateId } = props;
  const rootRef = useRef<HTMLDivElement>(null);
  const close = () => setFrameContextMenu(HIDDEN_MENUS.frame);
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    const down = (e: MouseEvent) => {
      if (rootRef.current && e.target instanceof Node && !rootRef.current.contains(e.target)) closeRef.current();
    };
    window.addEventListener("mousedown", down, true);
    return () => window.removeEventListener("mousedown", down, true);
  }, []);
  const frame = menu.frame;
  if (!menu.visible || !frame) return null;

  const run = (action: () => void | Promise<void>) => () => {
    void Promise.resolve()
      .then(action)
      .catch((e: unknown) => console.error("[FrameContextMenu] 操作失败:", e))
      .finally(close);
  };
  const toChat = async () => {
    const file = await frameChatAttachment(frame.url, frame.time);
    props.setChatFiles?.((files) => [...files, file]);
    props.setIsChatOpen?.(true);
  };
  const toCanvas = async () => {
    const ref = await frameContentRef(frame.url);
    const c = windowCentre(view, { width: window.innerWidth, height: window.innerHeight });
    const node = frameInputNode(generateId(), ref, c.x + 50, c.y + 50, nodes);
    setNodes((ns) => [...ns, { ...node, width: FRAME_NODE_SIZE, height: FRAME_NODE_SIZE }]);
  };
  const toPreview = () => {
    const preview = nodes.filter((n) => n.type === "preview").at(-1);
    if (preview) updateNode(preview.id, { content: frame.url, previewType: "image" });
  };
  const apply = () =>
    applyFrameToSelected(frame.url, { nodes, selectedNodeId, setNodes, updateNode, generateId, alert: (m) => window.alert(m) });

  const skin = isDark ? "border-zinc-700 bg-zinc-900/98 text-zinc-200" : "border-zinc-200 bg-white text-zinc-800";
  const hover = isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-100";
  const entry = (icon: ReactNode, label: string, onClick: () => void) => (
    <button type="button" className={`flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-xs ${hover}`} onClick={onClick}>
      {icon}
      <span>{label}</span>
    </button>
  );
  return (
    <div
      ref={rootRef}
      data-panel="frame-context-menu"
      data-canvas-overlay
      className={`fixed z-[210] rounded-xl border p-1.5 shadow-2xl ${skin}`}
      style={{ left: Math.min(menu.x, window.innerWidth - FRAME_MENU_WIDTH - 10), top: menu.y, width: FRAME_MENU_WIDTH }}
      onMouseDown={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.preventDefault()}
    >
      <div className="px-2 pb-1 text-[11px] opacity-60">操作</div>
      {entry(<MessageSquare size={14} />, " 发送到当前对话", run(toChat))}
      {entry(<ImageIcon size={14} />, " 发送到画布", run(toCanvas))}
      {entry(<MonitorPlay size={14} />, " 发送到预览窗口", run(toPreview))}
      {entry(<Check size={14} className={selectedNodeId ? "text-green-500" : ""} />, " 应用到选中节点", run(apply))}
    </div>
  );
}
