// Pictures the page-only suites and benchmarks draw for themselves.

/** A picture of one CSS colour (alpha allowed), as a PNG data URL. */
export function solidPicture(width: number, height: number, color: string): string {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no 2d context");
  ctx.fillStyle = color;
  ctx.fillRect(0, 0, width, height);
  return canvas.toDataURL("image/png");
}
