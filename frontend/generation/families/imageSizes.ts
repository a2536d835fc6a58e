// Ratio → size tables of the image families.

/** GPT image and Qwen image edit. */
export const GPT_IMAGE_SIZES: Readonly<Record<string, string>> = {
  "1:1": "1024x1024", "16:9": "1792x1024", "21:9": "1792x1024", "4:3": "1536x1024", "3:2": "1536x1024",
  "9:16": "1024x1792", "3:4": "1024x1536", "2:3": "1024x1536", Auto: "1024x1024",
};
export const gptImageSize = (ratio: string): string => GPT_IMAGE_SIZES[ratio] ?? "1024x1024";

/** Z-Image official: [size, size at 2K or 4K]. */
export const Z_IMAGE_SIZES: Readonly<Record<string, readonly [string, string]>> = {
  "1:1": ["1024*1024", "1280*1280"],
  "16:9": ["1280*720", "1536*864"],
  "9:16": ["720*1280", "864*1536"],
  "4:3": ["1152*864", "1472*1104"],
  "3:4": ["864*1152", "1104*1472"],
  "3:2": ["1248*832", "1536*1024"],
  "2:3": ["832*1248", "1024*1536"],
  "21:9": ["1344*576", "1680*720"],
  "9:21": ["576*1344", "720*1680"],
  "7:9": ["896*1152", "1120*1440"],
  "9:7": ["1152*896", "1440*1120"],
};
export function zImageSize(ratio: string, resolution: string): string {
  const sizes = Z_IMAGE_SIZES[ratio];
  if (!sizes) return "1024*1024";
  return resolution === "2K" || resolution === "4K" ? sizes[1] : sizes[0];
}

/** Wan 2.6 image official. */
export const WAN_IMAGE_SIZES: Readonly<Record<string, string>> = {
  "1:1": "1280*1280", "16:9": "1280*720", "9:16": "720*1280", "4:3": "1280*960", "3:4": "960*1280",
  "3:2": "1200*800", "2:3": "800*1200", "21:9": "1344*576",
};
export const wanImageSize = (ratio: string): string => WAN_IMAGE_SIZES[ratio] ?? "1280*1280";

export interface PixelSize {
  width: number;
  height: number;
}
type SeedreamColumn = "1K" | "2K" | "4K";
const px = (width: number, height: number): PixelSize => ({ width, height });

/** Seedream, by ratio and resolution column; "Auto" and "1:1" never use it. */
export const SEEDREAM_SIZES: Readonly<Record<string, Readonly<Record<SeedreamColumn, PixelSize>>>> = {
  "16:9": { "1K": px(1280, 720), "2K": px(2560, 1440), "4K": px(3840, 2160) },
  "9:16": { "1K": px(720, 1280), "2K": px(1440, 2560), "4K": px(2160, 3840) },
  "4:3": { "1K": px(1024, 768), "2K": px(2048, 1536), "4K": px(3072, 2304) },
  "3:4": { "1K": px(768, 1024), "2K": px(1536, 2048), "4K": px(2304, 3072) },
  "3:2": { "1K": px(1200, 800), "2K": px(2400, 1600), "4K": px(3600, 2400) },
  "2:3": { "1K": px(800, 1200), "2K": px(1600, 2400), "4K": px(2400, 3600) },
  "21:9": { "1K": px(1280, 549), "2K": px(2560, 1097), "4K": px(3840, 1646) },
  "9:21": { "1K": px(549, 1280), "2K": px(1097, 2560), "4K": px(1646, 3840) },
};
export function seedreamSize(ratio: string, resolution: string): string {
  const column: SeedreamColumn = resolution === "4K" || resolution === "1K" ? resolution : "2K";
  if (ratio === "Auto" || ratio === "1:1") return column;
  const size = SEEDREAM_SIZES[ratio]?.[column] ?? px(2048, 2048);
  return `${size.width}x${size.height}`;
}
