// Rendering a drawing board's stored canvas data to an image. The renderer is its own module,
// fetched the first time a board is drawn; a stand-in may take its place (tests).

export type CanvasRenderer = (canvasData: unknown, width: number, height: number, maskOnly?: boolean, useGivenSize?: boolean) => Promise<string>;

let standIn: CanvasRenderer | null = null;

/** Puts a renderer in place of the real one; null brings the real one back. */
export function registerCanvasRenderer(render: CanvasRenderer | null): void {
  standIn = render;
}

const loadRenderer = () => import("./canvasRenderer");

/**
 * A PNG data URL of the board (`width` × `height` its node's size): at 1024 pixels on the long side
 * of its aspect ratio, or at the given size; "" when the page cannot draw.
 */
export async function drawCanvasToImage(canvasData: unknown, width: number, height: number, maskOnly = false, useGivenSize = false): Promise<string> {
  const render = standIn ?? (await loadRenderer()).drawCanvasToImage;
  return render(canvasData, width, height, maskOnly, useGivenSize);
}

/** The rendered board's data URL as a blob. */
export async function getBlobFromDataURL(dataUrl: string): Promise<Blob> {
  return (await loadRenderer()).getBlobFromDataURL(dataUrl);
}
