// Nodes that stay drawn wherever they are: the one being dragged or resized, the one being typed
// into and every generating one. Unmounting them would drop focus, a gesture or a running view.
import { useEffect, useState, type MutableRefObject } from "react";
import type { NodeRecord } from "./types";

export const FORCE_INCLUDE_REFRESH_MS = 200;
export const FORCE_INCLUDE_AFTER_BLUR_MS = 100;

export interface ForceIncludeInput {
  nodes: readonly Pick<NodeRecord, "id" | "isGenerating">[];
  dragNodeId: string | null;
  selectedIds: ReadonlySet<string>;
  resizingNodeId: string | null;
  focusedNodeId: string | null;
}

export function forceIncludeIds(i: ForceIncludeInput): Set<string> {
  const out = new Set<string>();
  if (i.dragNodeId) {
    out.add(i.dragNodeId);
    if (i.selectedIds.has(i.dragNodeId)) for (const id of i.selectedIds) out.add(id);
  }
  if (i.resizingNodeId) out.add(i.resizingNodeId);
  if (i.focusedNodeId) out.add(i.focusedNodeId);
  for (const n of i.nodes) if (n.isGenerating) out.add(n.id);
  return out;
}

/** The node of the focused text input, text area or editable element, if any. */
export function focusedEditableNodeId(active: Element | null): string | null {
  if (!(active instanceof HTMLElement)) return null;
  const editable = active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement || active.isContentEditable;
  if (!editable) return null;
  return active.closest("[data-node-id]")?.getAttribute("data-node-id") ?? null;
}

export function sameIds(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  if (a.size !== b.size) return false;
  for (const id of a) if (!b.has(id)) return false;
  return true;
}

export interface ForceIncludeSources {
  nodesRef: MutableRefObject<NodeRecord[]>;
  selectedIdsRef: MutableRefObject<ReadonlySet<string>>;
  /** The gesture's current node ids; read on every rebuild. */
  activeGestureNodes(): { dragNodeId: string | null; resizingNodeId: string | null };
  /** While the lightbox is open the set is left as it is. */
  lightboxOpen?: boolean;
}

export function useForceIncludeSet(s: ForceIncludeSources): ReadonlySet<string> {
  const [ids, setIds] = useState<ReadonlySet<string>>(() => new Set());
  const { nodesRef, selectedIdsRef, activeGestureNodes, lightboxOpen = false } = s;
  useEffect(() => {
    if (lightboxOpen) return;
    const rebuild = () => {
      const gesture = activeGestureNodes();
      const next = forceIncludeIds({
        nodes: nodesRef.current,
        selectedIds: selectedIdsRef.current,
        dragNodeId: gesture.dragNodeId,
        resizingNodeId: gesture.resizingNodeId,
        focusedNodeId: focusedEditableNodeId(document.activeElement),
      });
      // A new set every 200 ms would re-render the canvas for nothing.
      setIds((prev) => (sameIds(prev, next) ? prev : next));
    };
    let blurTimer: ReturnType<typeof setTimeout> | undefined;
    const onFocusOut = () => {
      clearTimeout(blurTimer);
      blurTimer = setTimeout(rebuild, FORCE_INCLUDE_AFTER_BLUR_MS);
    };
    rebuild();
    const interval = setInterval(rebuild, FORCE_INCLUDE_REFRESH_MS);
    document.addEventListener("focusin", rebuild);
    document.addEventListener("focusout", onFocusOut);
    return () => {
      clearInterval(interval);
      clearTimeout(blurTimer);
      document.removeEventListener("focusin", rebuild);
      document.removeEventListener("focusout", onFocusOut);
    };
  }, [lightboxOpen, nodesRef, selectedIdsRef, activeGestureNodes]);
  return ids;
}
