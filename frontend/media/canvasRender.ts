// Rendering a drawing board's stored canvas data to an image. The drawing-board renderer fills
// this slot when it lands; until then every render is refused.

export type CanvasRenderer = (canvasData: unknown, width: number, height: number) => Promise<string>;

let renderer: CanvasRenderer | null = null;

export function registerCanvasRenderer(render: CanvasRenderer): void {
  renderer = render;
}

/** A PNG data URL of the board. */
export function drawCanvasToImage(canvasData: unknown, width: number, height: number): Promise<string> {
  if (!renderer) return Promise.reject(new Error("画板渲染尚不可用"));
  return renderer(canvasData, width, height);
}

/** The rendered board's data URL as a blob. */
export async function getBlobFromDataURL(dataUrl: string): Promise<Blob> {
  return (await fetch(dataUrl)).blob();
}
