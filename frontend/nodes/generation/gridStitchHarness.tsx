// Mounts the stitch dialog alone in a page, for the real-engine suites and the benchmark: test
// pictures drawn by the page, the dialog's result kept, or written into an editor node.
import { createRoot, type Root } from "react-dom/client";
import { flushSync } from "react-dom";
import type { EditorStore } from "../../editor/store";
import { solidPicture } from "../../media/testPictures";
import { GridStitchModal } from "./GridStitchModal";
import type { StitchedPicture } from "./stitchPictures";
import { storeStitchedPicture } from "./stitchResult";

export interface StitchHarnessResult {
  full: { width: number; height: number; length: number };
  preview: { width: number; height: number; length: number };
  /** RGBA of the full picture at each asked point. */
  pixels: number[][];
}

export interface GridStitchHarness {
  /** Pictures of one colour each (CSS colours), as PNG data URLs. */
  makePictures(width: number, height: number, colors: readonly string[]): Promise<string[]>;
  mount(options: { images: string[]; rows?: number; cols?: number; nodeId?: string }): void;
  isOpen(): boolean;
  unmount(): void;
  /** The last stitched result, measured, or null while none came. */
  result(points?: readonly [number, number][]): Promise<StitchHarnessResult | null>;
}

let root: Root | null = null;
let host: HTMLElement | null = null;
let open = false;
let last: StitchedPicture | null = null;
let store: EditorStore | null = null;

function decode(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("the stitched picture does not decode"));
    img.src = src;
  });
}

export function createGridStitchHarness(editor?: EditorStore): GridStitchHarness {
  store = editor ?? null;
  const harness: GridStitchHarness = {
    async makePictures(width, height, colors) {
      return colors.map((color) => solidPicture(width, height, color));
    },
    mount({ images, rows, cols, nodeId }) {
      harness.unmount();
      last = null;
      open = true;
      host = document.createElement("div");
      document.body.appendChild(host);
      root = createRoot(host);
      const onStitched = async (picture: StitchedPicture) => {
        last = picture;
        if (nodeId && store) {
          const editorStore = store;
          await storeStitchedPicture(
            { nodeId, settings: () => editorStore.getState().nodes.find((n) => n.id === nodeId)?.settings ?? {}, updateNode: editorStore.getState().updateNode },
            picture,
          );
        }
      };
      const render = () => {
        const current = root;
        if (!current) return;
        flushSync(() =>
          current.render(
            <GridStitchModal
              isOpen={open}
              images={images}
              rows={rows}
              cols={cols}
              onClose={() => {
                open = false;
                render();
              }}
              onStitched={onStitched}
            />,
          ),
        );
      };
      render();
    },
    isOpen: () => open,
    unmount() {
      root?.unmount();
      host?.remove();
      root = null;
      host = null;
      open = false;
    },
    async result(points = []) {
      if (!last) return null;
      const [full, preview] = await Promise.all([decode(last.fullDataUrl), decode(last.previewDataUrl)]);
      const canvas = document.createElement("canvas");
      canvas.width = full.naturalWidth;
      canvas.height = full.naturalHeight;
      const ctx = canvas.getContext("2d");
      if (!ctx) throw new Error("no 2d context");
      ctx.drawImage(full, 0, 0);
      const pixels = points.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data));
      canvas.width = canvas.height = 0;
      return {
        full: { width: full.naturalWidth, height: full.naturalHeight, length: last.fullDataUrl.length },
        preview: { width: preview.naturalWidth, height: preview.naturalHeight, length: last.previewDataUrl.length },
        pixels,
      };
    },
  };
  return harness;
}
