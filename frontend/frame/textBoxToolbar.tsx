// The tool bar of the selected text box: size, font, colour, the four styles and alignment.
// It floats above the box in canvas units and keeps its presses away from the canvas.
import type { MouseEvent as ReactMouseEvent } from "react";
import type { CanvasTextBox } from "../editor/types";

export const TEXT_BOX_SIZES = [14, 16, 18, 20, 24, 28, 32, 40, 48, 56, 64, 72] as const;
/** Canvas units between the bar's top and the box's top. */
export const TEXT_BOX_TOOLBAR_OFFSET = 56;
/** The colour of a new box; stored files and the light theme keep it. */
export const TEXT_BOX_DEFAULT_COLOR = "#111111";
// "#111111" vanishes on the dark canvas: there a new box starts in the theme's text colour.
const DARK_THEME_TEXT_COLOR = "#e4e4e7";

export function newTextBoxColor(isDark: boolean): string {
  return isDark ? DARK_THEME_TEXT_COLOR : TEXT_BOX_DEFAULT_COLOR;
}

/** The listed size nearest to the box's own (the smaller one on a tie). */
export function nearestTextBoxSize(size: number): number {
  let best: number = TEXT_BOX_SIZES[0];
  for (const s of TEXT_BOX_SIZES) if (Math.abs(s - size) < Math.abs(best - size)) best = s;
  return best;
}

const FONT_CHOICES: ReadonlyArray<{ id: CanvasTextBox["fontFamily"]; label: string }> = [
  { id: "sans", label: "无衬线" },
  { id: "serif", label: "衬线" },
  { id: "mono", label: "等宽" },
  { id: "script", label: "手写" },
];
const STYLE_TOGGLES = [
  { key: "bold", label: "B", tip: "粗体", look: "font-bold" },
  { key: "italic", label: "I", tip: "斜体", look: "italic" },
  { key: "underline", label: "U", tip: "下划线", look: "underline" },
  { key: "strike", label: "S", tip: "删除线", look: "line-through" },
] as const;
const ALIGNMENTS = [
  { id: "left", label: "左", tip: "左对齐" },
  { id: "center", label: "中", tip: "居中" },
  { id: "right", label: "右", tip: "右对齐" },
] as const;

const stop = (e: ReactMouseEvent) => e.stopPropagation();
// A colour field only takes "#rrggbb"; other colour texts show the default until changed.
const HEX_COLOR = /^#[0-9a-f]{6}$/i;

export function TextBoxToolbar({ box, isDark, onChange }: { box: CanvasTextBox; isDark: boolean; onChange(patch: Partial<CanvasTextBox>): void }) {
  const tone = isDark ? "border-zinc-700 bg-zinc-900 text-zinc-200" : "border-zinc-200 bg-white text-zinc-800 shadow-md";
  const field = `h-7 rounded border px-1 text-xs outline-none ${isDark ? "border-zinc-700 bg-zinc-800" : "border-zinc-300 bg-white"}`;
  const toggle = (on: boolean) =>
    `flex h-7 min-w-7 items-center justify-center rounded px-1 text-xs ${on ? (isDark ? "bg-white text-zinc-900" : "bg-black text-white") : isDark ? "hover:bg-zinc-800" : "hover:bg-zinc-100"}`;
  return (
    <div
      data-canvas-overlay="true"
      data-text-box-toolbar={box.id}
      className={`absolute z-[60] flex w-max items-center gap-1 rounded-lg border p-1 ${tone}`}
      style={{ left: box.x, top: box.y - TEXT_BOX_TOOLBAR_OFFSET }}
      onMouseDown={stop}
      onClick={stop}
      onDoubleClick={stop}
    >
      <select aria-label="字号" className={field} value={nearestTextBoxSize(box.fontSize)} onChange={(e) => onChange({ fontSize: Number(e.target.value) })}>
        {TEXT_BOX_SIZES.map((s) => (
          <option key={s} value={s}>{s}</option>
        ))}
      </select>
      <select title="字体" aria-label="字体" className={field} value={box.fontFamily} onChange={(e) => onChange({ fontFamily: e.target.value as CanvasTextBox["fontFamily"] })}>
        {FONT_CHOICES.map((f) => (
          <option key={f.id} value={f.id}>{f.label}</option>
        ))}
      </select>
      <input type="color" title="颜色" aria-label="颜色" className="h-7 w-7 cursor-pointer rounded border-0 bg-transparent p-0" value={HEX_COLOR.test(box.color) ? box.color : TEXT_BOX_DEFAULT_COLOR} onChange={(e) => onChange({ color: e.target.value })} />
      {STYLE_TOGGLES.map((t) => (
        <button key={t.key} type="button" title={t.tip} aria-pressed={box[t.key]} className={`${toggle(box[t.key])} ${t.look}`} onClick={() => onChange({ [t.key]: !box[t.key] })}>
          {t.label}
        </button>
      ))}
      {ALIGNMENTS.map((a) => (
        <button key={a.id} type="button" title={a.tip} aria-pressed={box.align === a.id} className={toggle(box.align === a.id)} onClick={() => onChange({ align: a.id })}>
          {a.label}
        </button>
      ))}
    </div>
  );
}
