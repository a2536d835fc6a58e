// The canvas's file drop as a hook: the frame routes drop events (or the files and the client
// point of a document-wide drop) to `handleFileDrop`.
import { useCallback, type RefObject } from "react";
import type { CanvasView, NodeRecord, Point } from "../common/records";
import { useLatest } from "../common/useLatest";
import { dropFiles, type DropPosition, type NodeMaker } from "./fileDrop";

export interface FileDropHandlerOptions {
  /** Last mouse position in canvas units. */
  mousePosRef: RefObject<Partial<Point> | null>;
  canvasRef: RefObject<HTMLElement | null>;
  view: CanvasView;
  setNodes: (update: (nodes: NodeRecord[]) => NodeRecord[]) => void;
  generateId: () => string;
  createNode: NodeMaker;
}

export function useFileDropHandler(options: FileDropHandlerOptions): { handleFileDrop: (files: ArrayLike<File>, event?: DropPosition) => Promise<void> } {
  const latest = useLatest(options);
  const handleFileDrop = useCallback(
    (files: ArrayLike<File>, event?: DropPosition) =>
      dropFiles(files, event, {
        getCanvasRect: () => latest.current.canvasRef.current?.getBoundingClientRect() ?? null,
        getView: () => latest.current.view,
        getMousePosition: () => latest.current.mousePosRef.current,
        setNodes: (update) => latest.current.setNodes(update),
        generateId: () => latest.current.generateId(),
        createNode: (...args) => latest.current.createNode(...args),
      }),
    [latest],
  );
  return { handleFileDrop };
}
