// The right-click menu of a preview node's result: to the chat, the canvas and Eagle, a working
// copy, video frames, outpainting and the cuts. The menu closes with every action; the
// outpainting and free split dialogs live here and stay open after it has gone.
import { useRef, useState } from "react";
import type { ModelConfig } from "../common/modelConfig";
import type { ChatAttachment, RunExpandImage } from "../editor/nodeComponentProps";
import { splitGridImage, splitImageByRegions } from "../media/imageSplit";
import { HIDDEN_MENUS, type PreviewContextMenuState } from "./canvasMenus";
import { freeSplitNodes, saveSplitCells, type MenuDocument, type SplitKind } from "./imageMenu/actions";
import { mediaGridCut } from "./mediaMenus/cuts";
import { sendPreviewToEagle } from "./mediaMenus/eagleSend";
import { previewMenuItem, previewUrls, rightOf, splitNodeBaseName, type PreviewMenuItem } from "./mediaMenus/layout";
import { MediaMenu, type MenuEntry } from "./mediaMenus/MediaMenu";
import { PREVIEW_TAG, previewFrames, previewToCanvas, previewToChat, workingCopy, type SecureMediaAddress } from "./mediaMenus/previewActions";
import { splitEntries } from "./mediaMenus/splitEntries";
import { MenuDialogs } from "./mediaMenus/MenuDialogs";
import { useExpandRun } from "./mediaMenus/useExpandRun";
import type { CanvasView, ConnectionRecord, HistoryAccess, LightboxSetters, NodeAccess, NodeRecord, Setter, SlotBase, ToastCalls } from "./slotTypes";
import type { SplitRect } from "../ui/SplitModal";

export interface PreviewContextMenuProps extends SlotBase, NodeAccess, HistoryAccess, LightboxSetters, ToastCalls {
  previewContextMenu: PreviewContextMenuState;
  setPreviewContextMenu: Setter<PreviewContextMenuState>;
  setCroppingNodeId: Setter<string | null>;
  view: CanvasView;
  selectedNodeIds: ReadonlySet<string>;
  setConnections: Setter<ConnectionRecord[]>;
  setChatFiles?: Setter<ChatAttachment[]>;
  setIsChatOpen?(open: boolean): void;
  runExpandImage?: RunExpandImage;
  imageConfigs?: readonly ModelConfig[];
  secureMediaAddress?: SecureMediaAddress;
}

export default function PreviewContextMenu(props: PreviewContextMenuProps) {
  const { previewContextMenu: menu, setPreviewContextMenu, isDark, imageConfigs = [], runExpandImage } = props;
  const [splitDialog, setSplitDialog] = useState<{ imageUrl: string; sourceId: string } | null>(null);
  // Actions finish after the menu has gone; they read the props of the latest render.
  const latest = useRef(props);
  latest.current = props;

  const doc = (): MenuDocument => {
    const p = latest.current;
    return { getNodes: () => latest.current.nodes, setNodes: p.setNodes, setConnections: p.setConnections, generateId: p.generateId, setHistory: p.setHistory, toastError: p.toastError };
  };
  const expand = useExpandRun(doc);
  const close = () => setPreviewContextMenu(HIDDEN_MENUS.preview);

  const item = menu.visible ? previewMenuItem(menu.item) : null;
  // The node as it is now: the menu's copy was taken when it opened.
  const source: NodeRecord | null = item?.sourceNode ? (props.nodes.find((n) => n.id === item.sourceNode!.id) ?? item.sourceNode) : null;

  const run = (action: (it: PreviewMenuItem, src: NodeRecord | null) => unknown) => () => {
    close();
    if (!item) return;
    void Promise.resolve()
      .then(() => action(item, source))
      .catch((e: unknown) => console.error(`${PREVIEW_TAG} 操作失败:`, e));
  };
  const withSource = (action: (it: PreviewMenuItem, src: NodeRecord) => unknown) => run((it, src) => (src ? action(it, src) : undefined));

  const cut = (kind: SplitKind) =>
    withSource((it, src) =>
      mediaGridCut(kind, { image: it.url, start: rightOf(src, 24), baseName: splitNodeBaseName(src), busyId: src.id }, {
        ...doc(), selectedNodeIds: latest.current.selectedNodeIds, split: { grid: splitGridImage }, setBusy: (id) => latest.current.setCroppingNodeId(id),
      }, { tag: PREVIEW_TAG, fillSelection: true, nineGridDimensions: true }),
    );

  const onFreeSplitConfirm = async (rects: SplitRect[]) => {
    const dialog = splitDialog;
    if (!dialog) return;
    const src = latest.current.nodes.find((n) => n.id === dialog.sourceId) ?? null;
    if (src) latest.current.setCroppingNodeId(src.id);
    try {
      const cells = await splitImageByRegions(dialog.imageUrl, rects.map((r) => ({ x: r.x, y: r.y, w: r.width, h: r.height })));
      const saved = await saveSplitCells(cells, "free", latest.current.generateId);
      const made = freeSplitNodes(src, saved, latest.current.generateId);
      latest.current.setNodes((ns) => [...ns, ...made]);
    } catch (e) {
      console.error(`${PREVIEW_TAG} 自由拆切失败:`, e);
    } finally {
      if (src) latest.current.setCroppingNodeId(null);
      setSplitDialog(null);
    }
  };


  const entries: MenuEntry[] = [];
  if (item) {
    const count = previewUrls(item).length;
    const chat = { setChatFiles: props.setChatFiles, setIsChatOpen: props.setIsChatOpen };
    const canvas = () => ({ ...doc(), secureMediaAddress: latest.current.secureMediaAddress });
    entries.push(
      { kind: "item", label: "发送到当前对话", onSelect: run((it) => previewToChat(it, chat)) },
      { kind: "item", label: count > 1 ? `发送到画布 (${count}张)` : "发送到画布", onSelect: withSource((it, src) => previewToCanvas(it, src, canvas())) },
    );
    if (item.type !== "video") {
      entries.push({
        kind: "item", label: "缩图",
        onSelect: withSource((it, src) =>
          workingCopy(it.url, rightOf(src, 20), doc()).catch((e: unknown) => console.error(`${PREVIEW_TAG} 创建缩图失败:`, e)),
        ),
      });
    }
    entries.push({ kind: "item", label: "发送到Eagle端", onSelect: run((it, src) => sendPreviewToEagle(it, src, latest.current.history, latest.current)) });
    if (item.type === "video") {
      entries.push(
        { kind: "separator" },
        { kind: "item", label: "提取首尾帧", onSelect: withSource((it, src) => previewFrames(it, src, "firstLast", doc())) },
        { kind: "item", label: "提取当前帧", onSelect: withSource((it, src) => previewFrames(it, src, "current", doc())) },
      );
    }
    if (runExpandImage && imageConfigs.length > 0) {
      entries.push({
        kind: "item", label: "智能扩图",
        onSelect: run((it, src) => expand.openExpand({ sourceId: src?.id ?? null, imageUrl: it.url, placeholderId: null, at: src ? rightOf(src, 80) : { x: 100, y: 100 } })),
      });
    }
    entries.push({
      kind: "submenu", label: "拆切功能",
      entries: splitEntries(cut, withSource((it, src) => setSplitDialog({ imageUrl: it.url, sourceId: src.id }))),
    });
  }

  return (
    <div data-panel-slot="preview-context-menu" data-open={String(menu.visible)}>
      {item && <MediaMenu key={`${menu.x},${menu.y}`} testId="preview-context-menu" x={menu.x} y={menu.y} isDark={isDark} entries={entries} onClose={close} />}
      <MenuDialogs
        isDark={isDark}
        split={splitDialog && { imageUrl: splitDialog.imageUrl, onClose: () => setSplitDialog(null), onConfirm: onFreeSplitConfirm }}
        expand={expand}
        runExpandImage={runExpandImage}
        imageConfigs={imageConfigs}
      />
    </div>
  );
}
