// The node's own box rule for new media: measured once per content, skipped for a content a load
// path has already measured (its fit-on-load box stands) and for a box the user sized.
import { useCallback, useRef } from "react";
import type { EditorStore } from "../../editor/store";
import { autoFitBox, imageSizeText } from "./nodeBox";

export interface AutoFit {
  /** The natural size of the media now shown. */
  fitTo(width: number, height: number): void;
  /** A load path measured this content itself. */
  markMeasured(content: string): void;
  /** This content was measured (or marked), by either rule. */
  wasMeasured(content: string): boolean;
}

export function useAutoFit(store: EditorStore, id: string): AutoFit {
  const measured = useRef<string | null>(null);
  const markMeasured = useCallback((c: string) => {
    measured.current = c;
  }, []);
  const wasMeasured = useCallback((c: string) => measured.current === c, []);
  const fitTo = useCallback((w: number, h: number) => {
    if (!w || !h) return;
    const node = store.getState().nodes.find((n) => n.id === id);
    const content = node?.content ?? "";
    if (!node || !content || measured.current === content) return;
    measured.current = content;
    if (node.settings.hasCustomSize === true) return;
    store.getState().updateNode(id, { ...autoFitBox(w, h), settings: { ...node.settings, imageSize: imageSizeText(w, h) } });
  }, [store, id]);
  return { fitTo, markMeasured, wasMeasured };
}
