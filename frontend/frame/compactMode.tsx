// Compact mode in the frame: the set of reduced nodes, its label and frame, and the upstream
// information a compact picture opens. Held in memory only.
import { useCallback, useEffect, useMemo, useRef, useState, type Dispatch, type ReactNode, type SetStateAction } from "react";
import type { ConnectionRecord, NodeRecord, Rect } from "../canvas/types";
import { CompactFrame } from "./CompactFrame";
import { UpstreamInfoPanel } from "../panels/overlays/UpstreamInfoPanel";
import { compactBounds, mapCompactNodesOnto, setCompactIds } from "./compactGeometry";
import { derivePromptPreview, HIDDEN_PROMPT_PREVIEW, type PromptPreviewState } from "./promptPreview";

export interface CompactModeInput {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  setNodes: Dispatch<SetStateAction<NodeRecord[]>>;
  zoom: number;
  isDark: boolean;
  /** The preview steps aside while the lightbox shows. */
  lightboxOpen?: boolean;
}

const EMPTY: ReadonlySet<string> = new Set();

export function useCompactMode(input: CompactModeInput) {
  const { nodes, setNodes, zoom, isDark, lightboxOpen } = input;
  const [compactModeIds, setCompactModeIds] = useState<ReadonlySet<string>>(EMPTY);
  const [compactLabel, setCompactLabel] = useState("");
  const [promptPreview, setPromptPreview] = useState<PromptPreviewState>(HIDDEN_PROMPT_PREVIEW);
  const latest = useRef(input);
  latest.current = input;
  const idsRef = useRef(compactModeIds);
  idsRef.current = compactModeIds;

  const onToggleCompactModeForSelection = useCallback((ids: readonly string[], enabled: boolean) => {
    setCompactModeIds((s) => setCompactIds(s, ids, enabled));
  }, []);

  const exitCompactMode = useCallback(() => setCompactModeIds(EMPTY), []);

  const closePromptPreview = useCallback(() => setPromptPreview(HIDDEN_PROMPT_PREVIEW), []);

  const onCompactModeImageClick = useCallback((nodeId: string) => {
    if (!idsRef.current.has(nodeId)) return;
    const { nodes: current, connections } = latest.current;
    const node = current.find((n) => n.id === nodeId);
    const content = derivePromptPreview(nodeId, current, connections);
    if (!node || !content) return;
    setPromptPreview({ visible: true, ...content, anchorBounds: { x: node.x, y: node.y, width: node.width, height: node.height } });
  }, []);

  useEffect(() => {
    if (lightboxOpen) closePromptPreview();
  }, [lightboxOpen, closePromptPreview]);

  const scaleTo = useCallback((box: Rect) => {
    const ids = idsRef.current;
    setNodes((ns) => mapCompactNodesOnto(ns, ids, box));
  }, [setNodes]);

  const box = useMemo(() => (compactModeIds.size ? compactBounds(nodes, compactModeIds) : null), [nodes, compactModeIds]);

  const contentLayer: ReactNode = (
    <>
      {box && (
        <CompactFrame box={box} zoom={zoom} isDark={isDark} label={compactLabel} onLabelChange={setCompactLabel} onExit={exitCompactMode} onScale={scaleTo} />
      )}
      <UpstreamInfoPanel
        visible={promptPreview.visible}
        prompt={promptPreview.prompt}
        inputImageUrls={promptPreview.inputImageUrls}
        onClose={closePromptPreview}
        isDark={isDark}
        inCanvas
        anchorBounds={promptPreview.anchorBounds}
      />
    </>
  );

  return {
    compactModeIds,
    compactLabel,
    setCompactLabel,
    onToggleCompactModeForSelection,
    exitCompactMode,
    onCompactModeImageClick,
    promptPreview,
    closePromptPreview,
    contentLayer,
  };
}

export type CompactMode = ReturnType<typeof useCompactMode>;
