// Named colour grades kept in browser storage, newest first.
import type { ColorAdjustInput } from "./colorAdjustParams";

export const PRESETS_KEY = "color_adjust_presets";

export interface ColorAdjustPreset {
  id: string;
  name: string;
  params: ColorAdjustInput;
  createdAt: number;
}

const isPreset = (v: unknown): v is ColorAdjustPreset =>
  !!v && typeof v === "object" && typeof (v as ColorAdjustPreset).id === "string" && typeof (v as ColorAdjustPreset).name === "string" && !!(v as ColorAdjustPreset).params && typeof (v as ColorAdjustPreset).params === "object";

/** The stored list; a missing key, unreadable JSON or anything but an array reads as empty. */
export function readPresets(): ColorAdjustPreset[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(PRESETS_KEY) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter(isPreset) : [];
  } catch (e) {
    console.warn("[colorAdjustPresets] unreadable list, reading it as empty:", e);
    return [];
  }
}

export function writePresets(list: ColorAdjustPreset[]): void {
  try {
    localStorage.setItem(PRESETS_KEY, JSON.stringify(list));
  } catch (e) {
    console.error("[colorAdjustPresets] save failed:", e);
  }
}

/** "方案 " and the local date and time in zh-CN form, two-digit month, day, hour and minute. */
export function defaultPresetName(now: Date): string {
  return `方案 ${now.toLocaleString("zh-CN", { year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit" })}`;
}

export function addPreset(name: string, params: ColorAdjustInput, now = new Date()): ColorAdjustPreset {
  const ms = now.getTime();
  const suffix = Math.random().toString(36).slice(2, 8).padEnd(6, "0");
  const preset: ColorAdjustPreset = { id: `preset_${ms}_${suffix}`, name: name.trim() || defaultPresetName(now), params: { ...params }, createdAt: ms };
  writePresets([preset, ...readPresets()]);
  return preset;
}

export function deletePreset(id: string): void {
  writePresets(readPresets().filter((p) => p.id !== id));
}
