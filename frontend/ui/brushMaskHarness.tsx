// Mounts the brush editor alone in a page for the real-engine suite: test pictures drawn by the
// page, every save kept and read back pixel by pixel.
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { solidPicture } from "../media/testPictures";
import { BrushMaskEditor, type BrushMaskEditorProps } from "./BrushMaskEditor";

export type HarnessProps = Omit<BrushMaskEditorProps, "onSave" | "onClose">;

export interface SavedOutput {
  width: number;
  height: number;
  type: string;
  names: string[] | null;
  /** RGBA at each asked point. */
  pixels: number[][];
}

export interface BrushMaskHarness {
  /** A picture of one CSS colour (alpha allowed), as a PNG data URL. */
  makePicture(width: number, height: number, color: string): string;
  /** Mounts a fresh editor (no strokes) in a box of `box` CSS pixels at the page's top-left corner. */
  mount(props: HarnessProps, box?: { width: number; height: number }): void;
  /** Gives the mounted editor new props; its strokes stay. */
  render(props: HarnessProps): void;
  saveCount(): number;
  /** The last save, decoded, or null while none came. */
  last(points: readonly [number, number][]): Promise<SavedOutput | null>;
}

export function createBrushMaskHarness(): BrushMaskHarness {
  let root: Root | null = null;
  let host: HTMLDivElement | null = null;
  const saves: { blob: Blob; names: string[] | null }[] = [];
  let generation = 0;
  const draw = (props: HarnessProps) => {
    const onSave = (blob: Blob, info?: { markColorNamesZh: string[] }) => void saves.push({ blob, names: info ? [...info.markColorNamesZh] : null });
    flushSync(() => root?.render(<BrushMaskEditor key={generation} {...props} onSave={onSave} onClose={() => {}} />));
  };
  return {
    makePicture: solidPicture,
    mount(props, box) {
      generation++;
      if (!host) {
        host = document.createElement("div");
        document.body.appendChild(host);
        root = createRoot(host);
      }
      host.style.cssText = `position:absolute;left:0;top:0;${box ? `width:${box.width}px;height:${box.height}px;` : ""}`;
      draw(props);
    },
    render: draw,
    saveCount: () => saves.length,
    async last(points) {
      const saved = saves[saves.length - 1];
      if (!saved) return null;
      const bitmap = await createImageBitmap(saved.blob);
      const canvas = document.createElement("canvas");
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      const ctx = canvas.getContext("2d", { willReadFrequently: true });
      if (!ctx) throw new Error("no 2d context");
      ctx.drawImage(bitmap, 0, 0);
      const pixels = points.map(([x, y]) => [...ctx.getImageData(x, y, 1, 1).data]);
      return { width: bitmap.width, height: bitmap.height, type: saved.blob.type, names: saved.names, pixels };
    },
  };
}
