// The dialog that joins a preview node's pictures into one: reorder by dragging, choose grid or
// column, then stitch at full resolution.
import { useEffect, useRef, useState, type DragEvent, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { useLazyContents } from "../../media/useLazyContent";
import { GRID_SIZES, sizeLabel, startGridSize, STITCH_TEXTS, stitchFooter, stitchSubtitle, swapImages, type GridSize, type StitchMode } from "./gridStitch";
import { stitchPictures, type StitchedPicture } from "./stitchPictures";

export interface GridStitchModalProps {
  isOpen: boolean;
  images: readonly string[];
  assetIds?: readonly (string | null | undefined)[];
  rows?: number;
  cols?: number;
  isDark?: boolean;
  onClose(): void;
  onStitched(picture: StitchedPicture): void | Promise<void>;
}

interface Tile {
  value: string;
  assetId: string | null | undefined;
}

const tilesOf = (images: readonly string[], assetIds?: GridStitchModalProps["assetIds"]): Tile[] => images.map((value, i) => ({ value, assetId: assetIds?.[i] }));

const stop = (e: MouseEvent) => e.stopPropagation();

export function GridStitchModal({ isOpen, images, assetIds, rows, cols, isDark = false, onClose, onStitched }: GridStitchModalProps) {
  const [tiles, setTiles] = useState<Tile[]>(() => tilesOf(images, assetIds));
  const [mode, setMode] = useState<StitchMode>("grid");
  const [size, setSize] = useState<GridSize>(() => startGridSize(rows, cols));
  const [running, setRunning] = useState(false);
  const dragged = useRef<number | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // Each opening starts afresh from the node's pictures and grid shape.
  useEffect(() => {
    if (!isOpen) return;
    setTiles(tilesOf(images, assetIds));
    setMode("grid");
    setSize(startGridSize(rows, cols));
    setRunning(false);
    dragged.current = null;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- reset on opening only, not on every new array of the same pictures
  }, [isOpen]);

  // Tiles are small: stored pictures show their thumbnails; the stitch itself reads full sizes.
  const shown = useLazyContents(
    tiles.map((t) => t.value),
    { enabled: isOpen, useThumbnail: true, preferConstantDisplay: true },
  );

  if (!isOpen) return null;

  const onDrop = (to: number) => (e: DragEvent) => {
    e.preventDefault();
    const from = dragged.current;
    dragged.current = null;
    if (from !== null) setTiles((list) => swapImages(list, from, to));
  };

  const start = async () => {
    if (running || tiles.length === 0) return;
    setRunning(true);
    try {
      const picture = await stitchPictures(
        tiles.map((t) => t.value),
        tiles.map((t) => t.assetId),
        mode,
        size,
      );
      await onStitched(picture);
      if (mounted.current) onClose();
    } catch (e) {
      console.error(STITCH_TEXTS.failure, e);
    } finally {
      if (mounted.current) setRunning(false);
    }
  };

  const panel = isDark ? "bg-neutral-900 text-neutral-100 border-neutral-700" : "bg-white text-neutral-900 border-neutral-200";
  const muted = isDark ? "text-neutral-400" : "text-neutral-500";
  const chip = (active: boolean) =>
    `rounded-md border px-2.5 py-1 text-xs ${active ? "border-sky-500 bg-sky-500 text-white" : isDark ? "border-neutral-700 hover:bg-neutral-800" : "border-neutral-300 hover:bg-neutral-100"}`;
  const columns = mode === "grid" ? size : Math.min(5, Math.max(1, tiles.length));

  return createPortal(
    <div className="fixed inset-0 z-[10000] flex items-center justify-center" data-testid="grid-stitch-modal" onMouseDown={stop} onDoubleClick={stop} onWheel={(e) => e.stopPropagation()}>
      <div className="absolute inset-0 bg-black/50" data-testid="grid-stitch-backdrop" onClick={onClose} />
      <div role="dialog" aria-label={STITCH_TEXTS.title} className={`relative flex max-h-[90vh] w-[640px] max-w-[92vw] flex-col gap-3 rounded-xl border p-4 shadow-2xl ${panel}`}>
        <div className="flex items-start gap-2">
          <div className="flex-1">
            <div className="text-sm font-semibold">{STITCH_TEXTS.title}</div>
            <div className={`mt-0.5 text-xs ${muted}`}>{stitchSubtitle(mode, size)}</div>
          </div>
          <button type="button" aria-label={STITCH_TEXTS.close} title={STITCH_TEXTS.close} onClick={onClose} className="rounded p-1 hover:bg-neutral-500/20">
            <X size={16} />
          </button>
        </div>
        <div className="flex flex-wrap items-center gap-2 text-xs">
          <span>{STITCH_TEXTS.modeLabel}</span>
          <button type="button" className={chip(mode === "grid")} aria-pressed={mode === "grid"} onClick={() => setMode("grid")}>
            {STITCH_TEXTS.grid}
          </button>
          <button type="button" className={chip(mode === "vertical")} aria-pressed={mode === "vertical"} onClick={() => setMode("vertical")}>
            {STITCH_TEXTS.vertical}
          </button>
        </div>
        {mode === "grid" && (
          <div className="flex flex-wrap items-center gap-2 text-xs">
            <span>{STITCH_TEXTS.sizeLabel}</span>
            {GRID_SIZES.map((n) => (
              <button key={n} type="button" className={chip(size === n)} aria-pressed={size === n} onClick={() => setSize(n)}>
                {sizeLabel(n)}
              </button>
            ))}
          </div>
        )}
        <div className="grid min-h-0 gap-1.5 overflow-auto" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
          {tiles.map((tile, i) => (
            <div
              key={`${i}:${tile.value.slice(0, 64)}`}
              data-testid="grid-stitch-tile"
              title={STITCH_TEXTS.tileTooltip}
              draggable={!running}
              onDragStart={(e) => {
                dragged.current = i;
                e.dataTransfer.effectAllowed = "move";
              }}
              onDragOver={(e) => e.preventDefault()}
              onDrop={onDrop(i)}
              className={`relative aspect-square cursor-grab overflow-hidden rounded-md border ${isDark ? "border-neutral-700 bg-neutral-800" : "border-neutral-200 bg-neutral-100"} ${mode === "grid" && i >= size * size ? "opacity-40" : ""}`}
            >
              {shown[i]?.content && <img src={shown[i].content ?? undefined} alt="" draggable={false} className="h-full w-full object-cover" />}
              <span className="absolute left-1 top-1 rounded bg-black/60 px-1.5 text-[10px] text-white">{i + 1}</span>
            </div>
          ))}
        </div>
        <div className={`text-xs ${muted}`} data-testid="grid-stitch-footer">
          {stitchFooter(mode, tiles.length, size)}
        </div>
        <div className="flex justify-end gap-2">
          <button type="button" onClick={onClose} className={`rounded-md border px-3 py-1.5 text-xs ${isDark ? "border-neutral-700 hover:bg-neutral-800" : "border-neutral-300 hover:bg-neutral-100"}`}>
            {STITCH_TEXTS.cancel}
          </button>
          <button
            type="button"
            disabled={running || tiles.length === 0}
            onClick={() => void start()}
            className="rounded-md bg-sky-600 px-3 py-1.5 text-xs text-white hover:bg-sky-500 disabled:opacity-50"
          >
            {running ? STITCH_TEXTS.running : STITCH_TEXTS.start}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
