// The ratio chips: each draws a small box of its aspect ratio, the Auto chip a dashed grid.

export interface RatioChip {
  label: string;
  /** The chip's key: "Auto" or w:h. */
  ratio: string;
}

export const ASPECT_RATIO_CHIPS: readonly RatioChip[] = [
  { label: "智能", ratio: "Auto" }, ...["21:9", "16:9", "8:1", "4:1", "3:2", "4:3", "5:4", "1:1", "4:5", "3:4", "2:3", "1:4", "9:16", "1:8"].map((r) => ({ label: r, ratio: r })),
];

const RATIO_TEXT = /^(\d+):(\d+)$/;

/** The chips to show: the filter's entries in its order (unknown w:h entries get a chip of their own), else the whole table. */
export function ratioChipsFor(filterRatios?: readonly string[]): RatioChip[] {
  if (!filterRatios || filterRatios.length === 0) return [...ASPECT_RATIO_CHIPS];
  const out: RatioChip[] = [];
  for (const entry of filterRatios) {
    const known = ASPECT_RATIO_CHIPS.find((c) => c.ratio === entry);
    if (known) out.push(known);
    else if (RATIO_TEXT.test(entry)) out.push({ label: entry, ratio: entry });
  }
  return out;
}

/** The drawn box: at most 14×12 landscape, 10×8 portrait, never below 4. */
export function chipBox(ratio: string): { width: number; height: number } | null {
  const m = RATIO_TEXT.exec(ratio);
  if (!m) return null;
  const w = Number(m[1]);
  const h = Number(m[2]);
  if (!(w > 0 && h > 0)) return null;
  const [maxW, maxH] = w >= h ? [14, 12] : [8, 10];
  const scale = Math.min(maxW / w, maxH / h);
  return { width: Math.max(4, Math.round(w * scale)), height: Math.max(4, Math.round(h * scale)) };
}

export interface RatioChipBarProps {
  selectedRatio: string;
  filterRatios?: readonly string[];
  onSelect(ratio: string): void;
}

export function RatioChipBar({ selectedRatio, filterRatios, onSelect }: RatioChipBarProps) {
  return (
    <div className="ratio-chip-bar" role="listbox">
      {ratioChipsFor(filterRatios).map((chip) => {
        const box = chipBox(chip.ratio);
        return (
          <button
            key={chip.ratio}
            type="button"
            role="option"
            aria-selected={chip.ratio === selectedRatio}
            data-ratio={chip.ratio}
            title={`${chip.label} (${chip.ratio === "Auto" ? "Auto" : chip.ratio})`}
            onClick={() => onSelect(chip.ratio)}
          >
            {box ? (
              <span style={{ display: "inline-block", width: box.width, height: box.height, border: "1px solid currentColor" }} />
            ) : (
              <span style={{ display: "inline-block", width: 12, height: 12, border: "1px dashed currentColor" }} />
            )}
            <span>{chip.label}</span>
          </button>
        );
      })}
    </div>
  );
}

export { RatioChipBar as RatioPicker };
