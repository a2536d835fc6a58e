// Placeholder of the node's loading paths (picker, drop, paste, change image): the exported shape is
// final, the functions do nothing yet.
import { createElement, type DragEvent, type ReactElement } from "react";
import type { NodeRecord } from "../../common/records";

export interface MediaLoadingOptions {
  selected: boolean;
  markMeasured(content: string): void;
}

export interface MediaLoading {
  fileInput: ReactElement;
  openPicker(): void;
  changeImage(): Promise<void>;
  onDrop(e: DragEvent): void;
  onDragOver(e: DragEvent): void;
}

export function useMediaLoading(_node: NodeRecord, _options: MediaLoadingOptions): MediaLoading {
  return {
    fileInput: createElement("input", { type: "file", hidden: true }),
    openPicker: () => undefined,
    changeImage: () => Promise.resolve(),
    onDrop: (e) => e.stopPropagation(),
    onDragOver: (e) => e.stopPropagation(),
  };
}
