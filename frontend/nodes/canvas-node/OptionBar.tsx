// The tool options beside the toolbar: palette, widths, sizes, shape kinds, picture rotation and flips.
import type { CanvasImageElement, CanvasTextElement, CanvasTool, ShapeType } from "./boardModel";
import { PALETTE } from "./boardModel";

export interface ToolSettings {
  pen: { color: string; width: number; opacity: number };
  text: Pick<CanvasTextElement, "color" | "fontFamily" | "fontSize" | "align" | "opacity">;
  eraser: { size: number };
  shape: { type: ShapeType; color: string; fillMode: "fill" | "stroke"; strokeWidth: number; opacity: number };
  figure: { color: string; strokeWidth: number; opacity: number };
}

const WIDTHS = [2, 4, 8] as const;
const SIZES = ["S", "M", "L", "XL"] as const;
const SHAPES: readonly [ShapeType, string][] = [["rectangle", "□"], ["circle", "○"], ["triangle", "△"], ["line", "/"]];

interface Props {
  tool: CanvasTool;
  settings: ToolSettings;
  onChange: (next: ToolSettings) => void;
  picture: CanvasImageElement | undefined;
  onPicture: (patch: Partial<CanvasImageElement>) => void;
}

const chip = (on: boolean) => `rounded px-1.5 text-xs ${on ? "bg-blue-600 text-white" : ""}`;

function Palette({ value, onPick }: { value: string; onPick: (c: string) => void }) {
  return (
    <span className="flex gap-0.5">
      {PALETTE.map((c) => (
        <button key={c} type="button" title={c} aria-pressed={value === c} className={`h-4 w-4 rounded-full border ${value === c ? "ring-2 ring-blue-500" : ""}`} style={{ background: c }} onClick={() => onPick(c)} />
      ))}
    </span>
  );
}

export function OptionBar({ tool, settings: s, onChange, picture, onPicture }: Props) {
  const set = <K extends keyof ToolSettings>(k: K, patch: Partial<ToolSettings[K]>) => onChange({ ...s, [k]: { ...s[k], ...patch } });
  if (picture && tool === "SELECT") {
    return (
      <span className="flex items-center gap-2 text-xs">
        <label className="flex items-center gap-1">
          旋转
          <input type="range" min={0} max={360} value={picture.rotation} onChange={(e) => onPicture({ rotation: Number(e.target.value) % 360 })} />
          {Math.round(picture.rotation)}°
        </label>
        <button type="button" className={chip(picture.flipHorizontal === true)} onClick={() => onPicture({ flipHorizontal: !picture.flipHorizontal })}>水平翻转</button>
        <button type="button" className={chip(picture.flipVertical === true)} onClick={() => onPicture({ flipVertical: !picture.flipVertical })}>垂直翻转</button>
      </span>
    );
  }
  switch (tool) {
    case "PEN":
      return (
        <span className="flex items-center gap-2">
          <Palette value={s.pen.color} onPick={(color) => set("pen", { color })} />
          {WIDTHS.map((w) => <button key={w} type="button" className={chip(s.pen.width === w)} onClick={() => set("pen", { width: w })}>{w}px</button>)}
        </span>
      );
    case "TEXT":
      return (
        <span className="flex items-center gap-2">
          <Palette value={s.text.color} onPick={(color) => set("text", { color })} />
          {SIZES.map((z) => <button key={z} type="button" className={chip(s.text.fontSize === z)} onClick={() => set("text", { fontSize: z })}>{z}</button>)}
        </span>
      );
    case "ERASER":
      return (
        <span className="flex items-center gap-2 text-xs">
          擦除范围:
          {WIDTHS.map((w) => <button key={w} type="button" className={chip(s.eraser.size === w)} onClick={() => set("eraser", { size: w })}>{w}px</button>)}
        </span>
      );
    case "SHAPE":
      return (
        <span className="flex items-center gap-1">
          {SHAPES.map(([t, label]) => <button key={t} type="button" className={chip(s.shape.type === t)} onClick={() => set("shape", { type: t })}>{label}</button>)}
          <button type="button" className={chip(s.shape.fillMode === "stroke")} onClick={() => set("shape", { fillMode: "stroke" })}>描边</button>
          <button type="button" className={chip(s.shape.fillMode === "fill")} onClick={() => set("shape", { fillMode: "fill" })}>填充</button>
          <Palette value={s.shape.color} onPick={(color) => set("shape", { color })} />
        </span>
      );
    case "STICK_FIGURE":
      return (
        <span className="flex items-center gap-2 text-xs">
          点击画布添加火柴人
          <Palette value={s.figure.color} onPick={(color) => set("figure", { color })} />
        </span>
      );
    default:
      return null;
  }
}
