// Colour grading of a picture: the exact per-pixel render baked into a PNG, and the cheap CSS
// filter that stands in for it while the sliders move. Loaded only when the colour tool is used.

import { normalizeParams, paramValue, type ColorAdjustInput, type ColorAdjustParams } from "./colorAdjustParams";

export type { ColorAdjustInput, ColorAdjustParams } from "./colorAdjustParams";

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);
const unit = (v: number) => clamp(v, 0, 1);
const byte = (v: number) => clamp(Math.round(v), 0, 255);

/** Grades the RGBA pixels in place; alpha is never touched. */
export function adjustPixels(data: Uint8ClampedArray, width: number, height: number, input: ColorAdjustInput): void {
  const p = normalizeParams(input);
  const lift = (p.light / 100) * 0.3 + (p.exposure / 100) * 0.5;
  const k = 1 + (p.contrast / 100) * (p.contrast >= 0 ? 1.5 : 0.9);
  const shadows = (p.shadows / 100) * 0.4;
  const highlights = (p.highlights / 100) * 0.4;
  const f = (p.blacks / 100) * 0.25;
  const w = 1 - (p.whites / 100) * 0.25;
  const warm = (p.temperature / 100) * 0.15;
  const tint = (p.tint / 100) * 0.1;
  const s = 1 + (p.saturation / 100) * 0.8;
  const vib = (p.vibrance / 100) * 0.6;
  for (let i = 0; i < data.length; i += 4) {
    let r = data[i]! / 255;
    let g = data[i + 1]! / 255;
    let b = data[i + 2]! / 255;
    const l0 = 0.299 * r + 0.587 * g + 0.114 * b;
    r = (unit(r + lift) - 0.5) * k + 0.5;
    g = (unit(g + lift) - 0.5) * k + 0.5;
    b = (unit(b + lift) - 0.5) * k + 0.5;
    const sh = Math.max(0, 1 - 2 * l0) * shadows;
    const hi = Math.max(0, 2 * l0 - 1) * highlights;
    r = (unit(unit(r + sh) + hi) - f) / (1 - f) / w;
    g = (unit(unit(g + sh) + hi) - f) / (1 - f) / w;
    b = (unit(unit(b + sh) + hi) - f) / (1 - f) / w;
    r = unit(unit(r + warm) + tint);
    b = unit(b - warm);
    g = unit(g - tint);
    const l1 = 0.299 * r + 0.587 * g + 0.114 * b;
    const sv = s * (1 + vib * (1 - 2 * Math.abs(l1 - 0.5)));
    data[i] = byte(((r - l1) * sv + l1) * 255);
    data[i + 1] = byte(((g - l1) * sv + l1) * 255);
    data[i + 2] = byte(((b - l1) * sv + l1) * 255);
  }
  if (p.sharpness > 0) sharpen(data, width, height, (p.sharpness / 100) * 1.5);
  if (p.clarity !== 0) {
    const c = 1 + (p.clarity / 100) * 0.4;
    for (let i = 0; i < data.length; i += 4) {
      data[i] = byte((data[i]! - 128) * c + 128);
      data[i + 1] = byte((data[i + 1]! - 128) * c + 128);
      data[i + 2] = byte((data[i + 2]! - 128) * c + 128);
    }
  }
}

/** Unsharp mask against the 3×3 mean of a copy; the outermost rows and columns stay. */
function sharpen(data: Uint8ClampedArray, width: number, height: number, amount: number): void {
  if (width < 3 || height < 3) return;
  const src = data.slice();
  const row = width * 4;
  for (let y = 1; y < height - 1; y++) {
    for (let x = 1; x < width - 1; x++) {
      const i = y * row + x * 4;
      for (let c = 0; c < 3; c++) {
        const j = i + c;
        const sum =
          src[j - row - 4]! + src[j - row]! + src[j - row + 4]! +
          src[j - 4]! + src[j]! + src[j + 4]! +
          src[j + row - 4]! + src[j + row]! + src[j + row + 4]!;
        data[j] = byte(src[j]! + (src[j]! - sum / 9) * amount);
      }
    }
  }
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = "anonymous";
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("图片加载失败"));
    img.src = url;
  });
}

/** Renders the picture at its natural size with the grade and answers it as a PNG data URL. */
export async function applyColorAdjust(imageUrl: string, params: ColorAdjustInput): Promise<string> {
  const img = await loadImage(imageUrl);
  const canvas = document.createElement("canvas");
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("Canvas 2D 不可用");
  ctx.drawImage(img, 0, 0);
  const pixels = ctx.getImageData(0, 0, canvas.width, canvas.height);
  adjustPixels(pixels.data, canvas.width, canvas.height, params);
  ctx.putImageData(pixels, 0, 0);
  const url = canvas.toDataURL("image/png");
  // Large canvases hold their memory until collected; give it back now.
  canvas.width = canvas.height = 0;
  return url;
}

// Shortest decimal form, without float noise such as 1.2000000000000002.
const short = (v: number) => String(Number(v.toFixed(6)));

/** A CSS filter list that approximates the grade for the live preview. */
export function colorAdjustToCssFilter(input: ColorAdjustInput | null | undefined): string {
  const v = (k: keyof ColorAdjustParams) => paramValue(input, k) / 100;
  let b = Math.max(0.3, 1 + 0.7 * (v("exposure") + v("light")) + 0.25 * v("shadows") + 0.15 * v("highlights"));
  b *= 1 + 0.2 * v("whites");
  b *= 1 - 0.2 * v("blacks");
  const c = 1 + 0.8 * v("contrast") + 0.15 * v("clarity") + 0.12 * v("sharpness");
  const s = 1 + 0.8 * v("saturation") + 0.5 * v("vibrance");
  let css = `brightness(${short(clamp(b, 0.3, 2))}) contrast(${short(clamp(c, 0.5, 2))}) saturate(${short(clamp(s, 0, 3))})`;
  if (v("temperature") !== 0 || v("tint") !== 0) css += ` hue-rotate(${short(15 * v("temperature") + 10 * v("tint"))}deg)`;
  return css;
}
