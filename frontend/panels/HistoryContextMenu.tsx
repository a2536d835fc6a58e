// The right-click menu of a history card: the result to the chat, the canvas, the last preview,
// the selected node, the active storyboard shot or Eagle, and the grid cuts placed to the right
// of the point that was clicked. Every action closes the menu.
import { useRef, type RefObject } from "react";
import { CheckSquare, Clapperboard } from "lucide-react";
import { useEditor, useEditorStore } from "../editor/context";
import type { ChatAttachment } from "../editor/nodeComponentProps";
import type { ActiveShot } from "../editor/store";
import type { HistoryItem } from "../editor/types";
import { splitGridImage } from "../media/imageSplit";
import { patchShot } from "../nodes/storyboard-node/shotStore";
import { shotsOf } from "../nodes/storyboard-node/shots";
import { HIDDEN_MENUS, type HistoryContextMenuState } from "./canvasMenus";
import type { SplitKind } from "./imageMenu/actions";
import { mediaGridCut } from "./mediaMenus/cuts";
import { sendHistoryToEagle } from "./mediaMenus/eagleSend";
import { HISTORY_TAG, historyKind, historyToCanvas, historyToChat, historyToPreview, historyToSelected } from "./mediaMenus/historyActions";
import { historyBaseName, historyCutStart, resolveHistoryMediaUrl, selectedMjImage, visibleCentrePlus50 } from "./mediaMenus/layout";
import { MediaMenu, type MenuEntry } from "./mediaMenus/MediaMenu";
import { historyAssetLookup } from "./mediaMenus/mediaSources";
import { workingCopy, type SecureMediaAddress } from "./mediaMenus/previewActions";
import { splitEntries } from "./mediaMenus/splitEntries";
import type { CanvasView, NodeAccess, NodeRecord, Setter, SlotBase, ToastCalls } from "./slotTypes";

export interface HistoryContextMenuProps extends SlotBase, NodeAccess, ToastCalls {
  historyContextMenu: HistoryContextMenuState;
  setHistoryContextMenu: Setter<HistoryContextMenuState>;
  view: CanvasView;
  selectedNodeId: string | null;
  canvasRef: RefObject<HTMLDivElement>;
  setChatFiles?: Setter<ChatAttachment[]>;
  setIsChatOpen?(open: boolean): void;
  secureMediaAddress?: SecureMediaAddress;
}

const errorText = (e: unknown): string => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

/** The active shot, while it names a shot that still exists. */
function activeShotIn(active: ActiveShot | null, nodes: readonly NodeRecord[]): ActiveShot | null {
  if (!active?.nodeId || !active.shotId) return null;
  const node = nodes.find((n) => n.id === active.nodeId);
  return shotsOf(node?.settings)?.some((s) => s.id === active.shotId) ? active : null;
}

export default function HistoryContextMenu(props: HistoryContextMenuProps) {
  const { historyContextMenu: menu, setHistoryContextMenu, isDark, selectedNodeId } = props;
  const store = useEditorStore();
  const activeShot = activeShotIn(useEditor((s) => s.activeShot), props.nodes);
  const latest = useRef(props);
  latest.current = props;
  const item = menu.visible ? menu.item : null;
  if (!item) return <div hidden data-panel-slot="history-context-menu" data-open={String(menu.visible)} />;

  const close = () => setHistoryContextMenu(HIDDEN_MENUS.history);
  const doc = () => ({
    getNodes: () => latest.current.nodes, setNodes: latest.current.setNodes, generateId: latest.current.generateId, secureMediaAddress: latest.current.secureMediaAddress,
  });
  const canvasSize = () => {
    const rect = latest.current.canvasRef.current?.getBoundingClientRect();
    return rect ? { width: rect.width, height: rect.height } : null;
  };
  const { worldX, worldY } = menu;
  const run = (action: (it: HistoryItem) => unknown) => () => {
    close();
    void Promise.resolve()
      .then(() => action(item))
      .catch((e: unknown) => console.error(`${HISTORY_TAG} 操作失败:`, e));
  };

  const cut = (kind: SplitKind) =>
    run(async (it) => {
      const image = await resolveHistoryMediaUrl(it, historyAssetLookup);
      if (!image) return;
      await mediaGridCut(kind, { image, start: historyCutStart(worldX, worldY), baseName: historyBaseName(it, latest.current.nodes), busyId: null }, {
        ...doc(), setHistory: () => {}, toastError: latest.current.toastError, selectedNodeIds: new Set(), split: { grid: splitGridImage }, setBusy: () => {},
      }, { tag: HISTORY_TAG, fillSelection: false, nineGridDimensions: false });
    });

  const entries: MenuEntry[] = [
    { kind: "item", label: "发送到当前对话", onSelect: run((it) => (it.url ? historyToChat(it, { setChatFiles: props.setChatFiles, setIsChatOpen: props.setIsChatOpen }) : undefined)) },
    { kind: "item", label: "发送到画布", onSelect: run((it) => historyToCanvas(it, latest.current.view, canvasSize(), doc())) },
  ];
  if (historyKind(item) === "image") {
    entries.push({
      kind: "item", label: "缩图",
      onSelect: run(async (it) => {
        const picture = selectedMjImage(it) ?? it.url;
        if (!picture) return;
        try {
          await workingCopy(picture, visibleCentrePlus50(latest.current.view, canvasSize()), doc());
        } catch (e) {
          console.error(`${HISTORY_TAG} 创建缩图失败:`, e);
          latest.current.toastError(errorText(e) || "创建缩图失败");
        }
      }),
    });
  }
  entries.push(
    { kind: "item", label: "发送到预览窗口", onSelect: run((it) => historyToPreview(it, doc())) },
    {
      kind: "item", label: "应用到选中节点", icon: <CheckSquare size={14} />, greyed: !selectedNodeId,
      onSelect: run((it) => historyToSelected(it, { ...doc(), selectedNodeId: latest.current.selectedNodeId, alert: (m) => window.alert(m) })),
    },
  );
  // Shown only while a storyboard row has been clicked and that shot still exists.
  if (activeShot) {
    entries.push({
      kind: "item", label: "发送到当前分镜", icon: <Clapperboard size={14} />,
      onSelect: run((it) => {
        // The shot may have gone since the menu opened.
        const shot = activeShotIn(store.getState().activeShot, latest.current.nodes);
        if (shot) patchShot(store, shot.nodeId, shot.shotId, { image_url: it.url ?? "" });
        else window.alert("请先点击分镜表中的某一行使其处于选中状态");
      }),
    });
  }
  entries.push(
    { kind: "item", label: "发送到Eagle端", onSelect: run((it) => sendHistoryToEagle(it, latest.current)) },
    { kind: "submenu", label: "拆切功能", entries: splitEntries(cut) },
  );

  return (
    <div data-panel-slot="history-context-menu" data-open="true">
      <MediaMenu key={`${item.id}@${menu.x},${menu.y}`} testId="history-context-menu" x={menu.x} y={menu.y} isDark={isDark} entries={entries} onClose={close} />
    </div>
  );
}
