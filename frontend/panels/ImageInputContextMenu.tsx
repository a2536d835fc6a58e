// The picture node's action menu: highlight, send to chat, shrink, expand, cut out and the
// splits. The menu closes with every action; the free split and expansion dialogs live here and
// stay open after the menu has gone.
import { useCallback, useEffect, useRef, useState } from "react";
import type { ModelConfig } from "../common/modelConfig";
import type { ChatAttachment, RunExpandImage } from "../editor/nodeComponentProps";
import type { HistoryUpdate } from "../editor/types";
import { splitGridImage, splitImageByRegions } from "../media/imageSplit";
import type { InputImageContextMenuState } from "./canvasMenus";
import { HIDDEN_MENUS } from "./canvasMenus";
import {
  chatAttachmentFor, cutOut, freeSplit, gridSplit, shrinkCopy, type MenuDocument, type Region, type SplitKind,
  type Splitter,
} from "./imageMenu/actions";
import { MenuDialogs } from "./mediaMenus/MenuDialogs";
import { useExpandRun } from "./mediaMenus/useExpandRun";
import type { ConnectionRecord, LightboxSetters, NodeAccess, NodeRecord, Setter, SlotBase } from "./slotTypes";

export interface ImageInputContextMenuProps extends SlotBase, NodeAccess, LightboxSetters {
  inputImageContextMenu: InputImageContextMenuState;
  setInputImageContextMenu: Setter<InputImageContextMenuState>;
  setCroppingNodeId: Setter<string | null>;
  selectedNodeIds: ReadonlySet<string>;
  setConnections: Setter<ConnectionRecord[]>;
  setHistory(update: HistoryUpdate): void;
  toastError(message: string, duration?: number): void;
  setChatFiles?: Setter<ChatAttachment[]>;
  setIsChatOpen?(open: boolean): void;
  runExpandImage?: RunExpandImage;
  imageConfigs?: readonly ModelConfig[];
  showJimengModels?: boolean;
}

const MENU_LEAVE_MS = 300;
const SUBMENU_LEAVE_MS = 200;
// The dialog draws rectangles with width and height; the cutter takes w and h.
const SPLITTER: Splitter = {
  grid: splitGridImage,
  regions: (image, rects) => splitImageByRegions(image, rects.map((r) => ({ x: r.x, y: r.y, w: r.width, h: r.height }))),
};

const SPLIT_ENTRIES: ReadonlyArray<{ label: string; kind: SplitKind } | "divider" | "free"> = [
  { label: "九宫格拆切", kind: { mode: "grid3x3" } },
  { label: "2x2四图拆切", kind: { mode: "2x2" } },
  "divider",
  ...[2, 3, 4, 5].map((n) => ({ label: `${n}x${n}拆分镜头`, kind: { mode: "shots", n } as SplitKind })),
  "divider",
  "free",
];

export default function ImageInputContextMenu(props: ImageInputContextMenuProps) {
  const { inputImageContextMenu: menu, setInputImageContextMenu, setCroppingNodeId, isDark, nodes, runExpandImage, imageConfigs = [] } = props;
  const [submenuOpen, setSubmenuOpen] = useState(false);
  const [splitDialog, setSplitDialog] = useState<{ imageUrl: string; sourceId: string } | null>(null);
  const menuTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const submenuTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Actions finish after the menu has gone; they read the props of the latest render.
  const latest = useRef(props);
  latest.current = props;

  const clearTimer = (t: typeof menuTimer) => {
    if (t.current) clearTimeout(t.current);
    t.current = null;
  };
  useEffect(() => () => {
    clearTimer(menuTimer);
    clearTimer(submenuTimer);
  }, []);

  const close = useCallback(() => {
    clearTimer(menuTimer);
    clearTimer(submenuTimer);
    setSubmenuOpen(false);
    setInputImageContextMenu(HIDDEN_MENUS.inputImage);
  }, [setInputImageContextMenu]);

  const doc = (): MenuDocument => {
    const p = latest.current;
    return { getNodes: () => latest.current.nodes, setNodes: p.setNodes, setConnections: p.setConnections, generateId: p.generateId, setHistory: p.setHistory, toastError: p.toastError };
  };
  const expand = useExpandRun(doc);
  const setBusy = (id: string | null) => setCroppingNodeId(id);

  const node: NodeRecord | undefined = menu.visible ? nodes.find((n) => n.id === menu.nodeId) : undefined;
  const run = (action: (source: NodeRecord) => void | Promise<void>) => () => {
    const source = node;
    close();
    if (!source) return;
    void Promise.resolve(action(source)).catch((e: unknown) => console.error("[InputImageContextMenu] 操作失败:", e));
  };

  const highlight = run((source) => {
    if (source.type !== "input-image") return;
    latest.current.setNodes((ns) => ns.map((n) => (n.id === source.id ? { ...n, settings: { ...n.settings, highlighted: !n.settings.highlighted } } : n)));
  });
  const sendToChat = run(async (source) => {
    const file = await chatAttachmentFor(source.content);
    latest.current.setChatFiles?.((files) => [...files, file]);
    latest.current.setIsChatOpen?.(true);
  });
  const shrink = run((source) => shrinkCopy(source, doc()));
  const removeBackground = run((source) => (source.type === "input-image" && typeof source.content === "string" ? cutOut(source, doc(), setBusy) : undefined));
  const split = (kind: SplitKind) =>
    run((source) => gridSplit(source, kind, { ...doc(), selectedNodeIds: latest.current.selectedNodeIds, split: SPLITTER }, setBusy));
  const openFreeSplit = run((source) => setSplitDialog({ imageUrl: source.content, sourceId: source.id }));
  const openExpand = run((source) => {
    if (source.type === "input-image" && typeof source.content === "string") expand.openExpand({ sourceId: source.id, imageUrl: source.content, placeholderId: null, at: { x: 100, y: 100 } });
  });

  const onFreeSplitConfirm = (rects: Region[]) => {
    const dialog = splitDialog;
    if (!dialog) return;
    const source = latest.current.nodes.find((n) => n.id === dialog.sourceId) ?? null;
    void freeSplit(source, dialog.imageUrl, rects, { ...doc(), split: SPLITTER }, setBusy).finally(() => setSplitDialog(null));
  };


  const leaveMenu = () => {
    clearTimer(menuTimer);
    menuTimer.current = setTimeout(close, MENU_LEAVE_MS);
  };
  const enterMenu = () => clearTimer(menuTimer);
  const leaveSubmenu = () => {
    clearTimer(submenuTimer);
    submenuTimer.current = setTimeout(() => setSubmenuOpen(false), SUBMENU_LEAVE_MS);
  };
  const enterSubmenu = () => {
    clearTimer(menuTimer);
    clearTimer(submenuTimer);
  };

  const panel = isDark ? "bg-zinc-900 border-zinc-700 text-zinc-100" : "bg-white border-zinc-200 text-zinc-800";
  const row = `w-full text-left px-3 py-1.5 text-sm ${isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-100"}`;
  const divider = <div className={`my-1 h-px ${isDark ? "bg-zinc-700" : "bg-zinc-200"}`} />;
  const canExpand = Boolean(runExpandImage) && imageConfigs.length > 0;

  return (
    <div data-panel-slot="image-input-context-menu" data-open={String(menu.visible)}>
      {menu.visible && node && (
        <div
          role="menu"
          data-testid="image-input-context-menu"
          className={`fixed z-50 min-w-[160px] rounded-lg border py-1 shadow-lg ${panel}`}
          style={{ left: menu.x, top: menu.y }}
          onMouseEnter={enterMenu}
          onMouseLeave={leaveMenu}
          onContextMenu={(e) => e.preventDefault()}
        >
          <div className="px-3 py-1 text-xs opacity-60">操作</div>
          <button type="button" role="menuitem" className={row} onClick={highlight}>{node.settings.highlighted ? "取消高亮" : "高亮显示"}</button>
          <button type="button" role="menuitem" className={row} onClick={sendToChat}>发送到当前对话</button>
          <button type="button" role="menuitem" className={row} onClick={shrink}>缩图</button>
          {canExpand && <button type="button" role="menuitem" className={row} onClick={openExpand}>智能扩图</button>}
          <button type="button" role="menuitem" className={row} onClick={removeBackground}>智能抠图</button>
          <div className="relative" onMouseEnter={() => { enterSubmenu(); setSubmenuOpen(true); }} onMouseLeave={leaveSubmenu}>
            <button type="button" role="menuitem" aria-haspopup="menu" aria-expanded={submenuOpen} className={row} onClick={() => setSubmenuOpen((v) => !v)}>拆切功能 ›</button>
            {submenuOpen && (
              <div role="menu" className={`absolute left-full top-0 min-w-[140px] rounded-lg border py-1 shadow-lg ${panel}`} onMouseEnter={enterSubmenu} onMouseLeave={leaveSubmenu}>
                {SPLIT_ENTRIES.map((entry, i) =>
                  entry === "divider" ? <div key={`d${i}`}>{divider}</div>
                  : entry === "free" ? <button key="free" type="button" role="menuitem" className={row} onClick={openFreeSplit}>自由拆切</button>
                  : <button key={entry.label} type="button" role="menuitem" className={row} onClick={split(entry.kind)}>{entry.label}</button>,
                )}
              </div>
            )}
          </div>
        </div>
      )}
      <MenuDialogs
        isDark={isDark}
        split={splitDialog && { imageUrl: splitDialog.imageUrl, onClose: () => setSplitDialog(null), onConfirm: onFreeSplitConfirm }}
        expand={expand}
        runExpandImage={runExpandImage}
        imageConfigs={imageConfigs}
        showJimengModels={props.showJimengModels ?? true}
      />
    </div>
  );
}
