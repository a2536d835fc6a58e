// Canvas shortcuts, the system-clipboard paste into media nodes, and file drops on the page.
import { withoutStaleMedia } from "./newMedia";
import { useEffect, useRef, type MutableRefObject } from "react";
import { isContentRef } from "../media/contentStore";
import { cachePastedMediaAsset, warmContentsForPaste } from "../media/pastedMedia";
import { copyNodes, pasteNodes, type NodeClipboard } from "./clipboard";
import { takesPastedMedia } from "./nodeTypes";
import { isEditableTarget, matchCanvasAction } from "./shortcuts";
import type { ConnectionRecord, NodeRecord, Point } from "./types";

export interface CanvasKeyboardOptions {
  nodesRef: MutableRefObject<NodeRecord[]>;
  connectionsRef: MutableRefObject<ConnectionRecord[]>;
  selectedNodeIdRef: MutableRefObject<string | null>;
  selectedNodeIdsRef: MutableRefObject<ReadonlySet<string>>;
  selectedConnectionIdRef: MutableRefObject<string | null>;
  pointerRef: MutableRefObject<Point>;
  /** Live size of a node where the screen is ahead of its record. */
  liveSize?: (node: NodeRecord) => { width: number; height: number } | null;
  deleteNode(id: string): void;
  deleteNodes(ids: ReadonlySet<string>): void;
  deleteConnection(id: string): void;
  setSelection(single: string | null, all: ReadonlySet<string>): void;
  setSelectedConnectionId(id: string | null): void;
  appendNodes(nodes: NodeRecord[], connections: ConnectionRecord[]): void;
  onSave?: () => void | Promise<void>;
  onQuickSave?: () => void | Promise<void>;
  onUndo(): void;
  onRedo(): void;
  /** Resolves copied content references so pasted copies draw at once. */
  warmContents?: (contents: readonly string[]) => Promise<void>;
}

function textSelectedIn(el: Element): boolean {
  if ((el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) && el.selectionStart !== null) return el.selectionStart !== el.selectionEnd;
  const sel = window.getSelection();
  return !!sel && !sel.isCollapsed && !!sel.anchorNode && el.contains(sel.anchorNode);
}

const runAction = (fn: (() => void | Promise<void>) | undefined, what: string) => {
  if (!fn) return;
  Promise.resolve()
    .then(fn)
    .catch((e: unknown) => console.error(`[Keyboard] ${what} failed:`, e));
};

export function useCanvasKeyboard(options: CanvasKeyboardOptions): MutableRefObject<NodeClipboard | null> {
  const o = useRef(options);
  o.current = options;
  const copiedNodesRef = useRef<NodeClipboard | null>(null);

  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      const action = matchCanvasAction(e);
      if (!action) return;
      const inText = isEditableTarget(e.target);
      const opts = o.current;
      if (action.id === "copy" && inText) {
        // The browser copies selected text; with none selected nothing is copied at all.
        if (e.target instanceof Element && !textSelectedIn(e.target)) e.preventDefault();
        return;
      }
      if (inText) return;
      switch (action.id) {
        case "save":
          e.preventDefault();
          console.log("[Keyboard] Ctrl+S triggered, saving project...");
          runAction(opts.onSave, "save");
          return;
        case "quickSave":
          e.preventDefault();
          console.log("[Keyboard] Ctrl+Shift+S triggered, quick saving to project manager...");
          runAction(opts.onQuickSave, "quick save");
          return;
        case "undo":
          e.preventDefault();
          console.log("[Keyboard] Ctrl+Z triggered, undoing...");
          opts.onUndo();
          return;
        case "redo":
          e.preventDefault();
          console.log("[Keyboard] Ctrl+Y/Ctrl+Shift+Z triggered, redoing...");
          opts.onRedo();
          return;
        case "delete": {
          const connection = opts.selectedConnectionIdRef.current;
          const single = opts.selectedNodeIdRef.current;
          const all = opts.selectedNodeIdsRef.current;
          if (connection) {
            opts.deleteConnection(connection);
            opts.setSelectedConnectionId(null);
          } else if (single) {
            opts.deleteNode(single);
            opts.setSelection(null, new Set([...all].filter((id) => id !== single)));
          } else if (all.size) {
            opts.deleteNodes(all);
            opts.setSelection(null, new Set());
          } else return;
          e.preventDefault();
          return;
        }
        case "copy": {
          const single = opts.selectedNodeIdRef.current;
          const ids = opts.selectedNodeIdsRef.current.size ? opts.selectedNodeIdsRef.current : single ? new Set([single]) : new Set<string>();
          const clip = copyNodes(opts.nodesRef.current, opts.connectionsRef.current, ids, opts.liveSize);
          if (!clip) return;
          copiedNodesRef.current = clip;
          console.log(`已复制 ${clip.nodes.length} 个节点`);
          return;
        }
        case "paste": {
          const single = opts.selectedNodeIdRef.current;
          const selected = single ? opts.nodesRef.current.find((n) => n.id === single) : undefined;
          if (selected && takesPastedMedia(selected.type)) return; // the paste event fills it
          const clip = copiedNodesRef.current;
          if (!clip || clip.nodes.length === 0) return;
          const pointer = { ...opts.pointerRef.current };
          const paste = () => {
            const now = o.current;
            const result = pasteNodes(clip, now.nodesRef.current, pointer);
            now.appendNodes(result.nodes, result.connections);
            const ids = result.nodes.map((n) => n.id);
            now.setSelection(ids.length === 1 ? (ids[0] ?? null) : null, new Set(ids));
            console.log(`已粘贴 ${ids.length} 个节点`);
          };
          const refs = clip.nodes.filter((n) => takesPastedMedia(n.type) && isContentRef(n.content)).map((n) => n.content);
          if (refs.length === 0) return paste();
          (opts.warmContents ?? warmContentsForPaste)(refs)
            .catch((err: unknown) => console.warn("Failed to resolve content_ref for paste:", err))
            .finally(paste);
          return;
        }
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  return copiedNodesRef;
}

export interface PasteHandlerOptions {
  selectedNodeIdRef: MutableRefObject<string | null>;
  nodesRef: MutableRefObject<NodeRecord[]>;
  updateNode(id: string, patch: (node: NodeRecord) => NodeRecord): void;
  onFilesPasted?: (files: File[]) => void;
  /** Keeps a pasted file in the asset store; answers its asset id, or null when that failed. */
  cacheFile?: (nodeId: string, file: File) => Promise<string | null>;
}

function clipboardFiles(data: DataTransfer | null): File[] {
  if (!data) return [];
  if (data.files.length) return Array.from(data.files);
  return Array.from(data.items)
    .filter((i) => i.kind === "file")
    .map((i) => i.getAsFile())
    .filter((f): f is File => f !== null);
}

/** Pictures and videos pasted from the system clipboard: into the selected media node, else new nodes. */
export function usePasteHandler(options: PasteHandlerOptions): void {
  const o = useRef(options);
  o.current = options;
  useEffect(() => {
    let busy = false;
    const onPaste = (e: ClipboardEvent) => {
      if (busy || isEditableTarget(e.target)) return;
      const files = clipboardFiles(e.clipboardData);
      if (files.length === 0) return;
      const opts = o.current;
      const single = opts.selectedNodeIdRef.current;
      const node = single ? opts.nodesRef.current.find((n) => n.id === single) : undefined;
      if (node && takesPastedMedia(node.type)) {
        const file = files.find((f) => f.type.startsWith("image/")) ?? files.find((f) => f.type.startsWith("video/"));
        if (!file) return;
        e.preventDefault();
        busy = true;
        const url = URL.createObjectURL(file);
        const isVideo = file.type.startsWith("video/");
        opts.updateNode(node.id, (n) => {
          if (n.content.startsWith("blob:")) URL.revokeObjectURL(n.content);
          const kept = withoutStaleMedia(n);
          const settings: NodeRecord["settings"] = { ...kept.settings, _blobUrl: url, _originalFile: file };
          const next: NodeRecord = { ...kept, content: url, _tick: Date.now(), settings };
          if (n.type === "input-image") settings.mediaType = isVideo ? "video" : "image";
          if (isVideo) next.videoFileName = file.name || "pasted-video.mp4";
          return next;
        });
        const cache = opts.cacheFile ?? cachePastedMediaAsset;
        const done = () => {
          busy = false;
        };
        cache(node.id, file)
          .then((assetId) => {
            if (assetId) opts.updateNode(node.id, (n) => ({ ...n, _contentAssetId: assetId, settings: { ...n.settings, _assetId: assetId } }));
          })
          .catch((err: unknown) => console.error("[usePasteHandler] local cache for paste failed:", err))
          .finally(done);
        return;
      }
      if (opts.onFilesPasted) {
        e.preventDefault();
        opts.onFilesPasted(files);
      }
    };
    window.addEventListener("paste", onPaste);
    return () => window.removeEventListener("paste", onPaste);
  }, []);
}

/** Files dropped anywhere on the page, except history cards, which the frame handles. */
export function useDocumentFileDrop(onFileDrop: ((files: File[], at: Point) => void) | undefined, enabled = true): void {
  const ref = useRef(onFileDrop);
  ref.current = onFileDrop;
  useEffect(() => {
    if (!enabled) return;
    const over = (e: DragEvent) => {
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = "copy";
    };
    const drop = (e: DragEvent) => {
      // The canvas and the upload zones take their own drops; this one is for the rest of the page.
      if (e.defaultPrevented) return;
      e.preventDefault();
      const json = e.dataTransfer?.getData("application/json");
      if (json) {
        try {
          const parsed: unknown = JSON.parse(json);
          if (typeof parsed === "object" && parsed !== null && (parsed as { type?: unknown }).type === "history-item") return;
        } catch {
          // not a payload of ours: treat as files
        }
      }
      const files = Array.from(e.dataTransfer?.files ?? []);
      if (files.length && ref.current) ref.current(files, { x: e.clientX, y: e.clientY });
    };
    document.addEventListener("dragover", over);
    document.addEventListener("drop", drop);
    return () => {
      document.removeEventListener("dragover", over);
      document.removeEventListener("drop", drop);
    };
  }, [enabled]);
}
