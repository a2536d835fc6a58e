// The colour grade's thirteen values: their labels, ranges and reading. Kept apart from the
// renderer so the panel can show its sliders before the renderer is loaded.

export interface ColorAdjustParams {
  light: number;
  exposure: number;
  contrast: number;
  highlights: number;
  shadows: number;
  whites: number;
  blacks: number;
  temperature: number;
  tint: number;
  vibrance: number;
  saturation: number;
  sharpness: number;
  clarity: number;
}

export type ParamKey = keyof ColorAdjustParams;
export type ColorAdjustInput = Partial<Record<ParamKey, unknown>>;

export interface ParamSlider {
  key: ParamKey;
  label: string;
  min: number;
}

export const TONE_SLIDERS: readonly ParamSlider[] = [
  { key: "light", label: "光线", min: -100 },
  { key: "exposure", label: "曝光", min: -100 },
  { key: "contrast", label: "对比度", min: -100 },
  { key: "highlights", label: "高光", min: -100 },
  { key: "shadows", label: "阴影", min: -100 },
  { key: "whites", label: "白色", min: -100 },
  { key: "blacks", label: "黑色", min: -100 },
  { key: "temperature", label: "色温", min: -100 },
  { key: "tint", label: "色调", min: -100 },
  { key: "vibrance", label: "自然饱和度", min: -100 },
  { key: "saturation", label: "饱和度", min: -100 },
];
export const DETAIL_SLIDERS: readonly ParamSlider[] = [
  { key: "sharpness", label: "锐化", min: 0 },
  { key: "clarity", label: "清晰度", min: -100 },
];
export const PARAM_KEYS: readonly ParamKey[] = [...TONE_SLIDERS, ...DETAIL_SLIDERS].map((s) => s.key);

/** A value as a number; missing or odd values count as 0. */
export function paramValue(input: ColorAdjustInput | null | undefined, key: ParamKey): number {
  const v = input?.[key];
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}

/** Every field as a number in its slider's range. */
export function normalizeParams(input: ColorAdjustInput | null | undefined): ColorAdjustParams {
  const out = {} as ColorAdjustParams;
  for (const key of PARAM_KEYS) out[key] = Math.min(100, Math.max(key === "sharpness" ? 0 : -100, paramValue(input, key)));
  return out;
}

export const isNeutral = (input: ColorAdjustInput | null | undefined): boolean => PARAM_KEYS.every((k) => paramValue(input, k) === 0);
