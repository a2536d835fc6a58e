// Colour grading of a picture: the exact per-pixel render baked into a PNG, and the cheap CSS
// filter that stands in for it while the sliders move. Loaded only when the colour tool is used.

import { normalizeParams, paramValue, type ColorAdjustInput, type ColorAdjustParams } from "./colorAdjustParams";

export type { ColorAdjustInput, ColorAdjustParams } from "./colorAdjustParams";

const clamp = (v: number, lo: number, hi: number) => (v < lo ? lo : v > hi ? hi : v);
const unit = (v: number) => (v < 0 ? 0 : v > 1 ? 1 : v);

// Math.round's half-up rounding for the byte range; the array's own rounding is half-to-even.
const byte = (v: number) => (v <= 0 ? 0 : v >= 255 ? 255 : (v + 0.5) | 0);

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
  const sharpening = p.sharpness > 0 && width >= 3 && height >= 3;
  // Clarity maps each byte on its own: a table, run in the last pass over the pixels.
  const clarity = p.clarity === 0 ? null : clarityTable(1 + (p.clarity / 100) * 0.4);
  const out = !sharpening && clarity ? clarity : IDENTITY;
  // Steps that see one channel alone, and the untouched luma's terms, as tables of the byte.
  const toned = new Float64Array(256);
  const lumaR = new Float64Array(256);
  const lumaG = new Float64Array(256);
  const lumaB = new Float64Array(256);
  for (let c = 0; c < 256; c++) {
    toned[c] = (unit(c / 255 + lift) - 0.5) * k + 0.5;
    lumaR[c] = 0.299 * (c / 255);
    lumaG[c] = 0.587 * (c / 255);
    lumaB[c] = 0.114 * (c / 255);
  }
  const stretch = 1 / (1 - f) / w;
  for (let i = 0; i < data.length; i += 4) {
    const r0 = data[i]!;
    const g0 = data[i + 1]!;
    const b0 = data[i + 2]!;
    const l0 = lumaR[r0]! + lumaG[g0]! + lumaB[b0]!;
    const lift2 = (l0 < 0.5 ? (1 - 2 * l0) * shadows : 0);
    const lift3 = (l0 > 0.5 ? (2 * l0 - 1) * highlights : 0);
    let r = unit(unit(toned[r0]! + lift2) + lift3);
    let g = unit(unit(toned[g0]! + lift2) + lift3);
    let b = unit(unit(toned[b0]! + lift2) + lift3);
    r = unit(unit((r - f) * stretch + warm) + tint);
    g = unit((g - f) * stretch - tint);
    b = unit((b - f) * stretch - warm);
    const l1 = 0.299 * r + 0.587 * g + 0.114 * b;
    const sv = s * (1 + vib * (1 - 2 * Math.abs(l1 - 0.5)));
    data[i] = out[byte(((r - l1) * sv + l1) * 255)]!;
    data[i + 1] = out[byte(((g - l1) * sv + l1) * 255)]!;
    data[i + 2] = out[byte(((b - l1) * sv + l1) * 255)]!;
  }
  if (sharpening) sharpen(data, width, height, (p.sharpness / 100) * 1.5, clarity);
}

const IDENTITY = Uint8Array.from({ length: 256 }, (_, i) => i);

function clarityTable(k: number): Uint8Array {
  return Uint8Array.from({ length: 256 }, (_, c) => byte((c - 128) * k + 128));
}

/**
 * Unsharp mask against the 3×3 mean of the ungraded-by-this-pass values; the outermost rows and
 * columns stay. Only two original rows are kept: the row below is still untouched in `data`.
 * `after` (clarity) maps every written byte, borders included.
 */
function sharpen(data: Uint8ClampedArray, width: number, height: number, amount: number, after: Uint8Array | null): void {
  const row = width * 4;
  const map = after ?? IDENTITY;
  let above = data.slice(0, row);
  let here = data.slice(row, 2 * row);
  const sums = new Int32Array(row);
  if (after) for (let k = 0; k < row; k++) if ((k & 3) !== 3) data[k] = map[data[k]!]!;
  for (let y = 1; y < height - 1; y++) {
    const at = y * row;
    const below = at + row;
    for (let k = 0; k < row; k++) sums[k] = above[k]! + here[k]! + data[below + k]!;
    for (let c = 0; c < 3; c++) {
      data[at + c] = map[here[c]!]!;
      data[at + row - 4 + c] = map[here[row - 4 + c]!]!;
    }
    for (let k = 4; k < row - 4; k += 4) {
      for (let c = 0; c < 3; c++) {
        const j = k + c;
        const v = here[j]!;
        data[at + j] = map[byte(v + (v - (sums[j - 4]! + sums[j]! + sums[j + 4]!) / 9) * amount)]!;
      }
    }
    above = here;
    here = data.slice(below, below + row);
  }
  if (after) for (let k = (height - 1) * row; k < height * row; k++) if ((k & 3) !== 3) data[k] = map[data[k]!]!;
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
