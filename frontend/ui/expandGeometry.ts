// Rules of the expand dialog: which models it offers, their options, and the preview's handle maths.
import type { ModelConfig } from "../common/modelConfig";

export const EXPAND_MODEL_IDS = ["nano-banana", "nano-banana-2", "gemini-3.1-flash-image-preview", "gpt-image", "gpt-image-1.5"] as const;
export const DEFAULT_EXPAND_PROMPT = "基于原图自然扩展画面，保持风格一致";
export const MIN_SCALE = 1;
export const MAX_SCALE = 5;

export function listExpandModels(configs: readonly ModelConfig[], showJimeng: boolean): ModelConfig[] {
  const images = configs.filter((c) => c.type === "Image");
  const named = EXPAND_MODEL_IDS.flatMap((id) => images.filter((c) => c.id === id));
  return showJimeng ? [...named, ...images.filter((c) => c.id.includes("jimeng"))] : named;
}

export function modelOptionLabel(c: ModelConfig): string {
  const official = (c.provider.startsWith("Seedream") || c.provider.startsWith("Seedance")) && !c.provider.includes("API");
  return official ? `${c.provider} Official` : c.provider;
}

/** The configuration the ratio and resolution options follow. */
export function optionsConfig(currentId: string, listed: readonly ModelConfig[], all: readonly ModelConfig[]): ModelConfig | undefined {
  return listed.find((c) => c.id === currentId) ?? listed[0] ?? all[0];
}

/** A choice that survives a model change when still offered, else the first option, else the fall-back. */
export function keepOption(current: string, options: readonly string[], fallback: string): string {
  return options.includes(current) ? current : (options[0] ?? fallback);
}

export interface Size {
  width: number;
  height: number;
}

/** The picture fitted into 380 × 260. */
export function previewBase(w: number, h: number): Size {
  return w / h > 380 / 260 ? { width: 380, height: (380 * h) / w } : { width: (260 * w) / h, height: 260 };
}

/** The shrink that keeps the frame inside 420 × 300 on screen. */
export function displayShrink(frameW: number, frameH: number): number {
  return Math.min(420 / frameW, 300 / frameH, 1);
}

export type Side = "left" | "right" | "top" | "bottom";

export interface DragStart {
  side: Side;
  pointer: { x: number; y: number };
  scaleW: number;
  scaleH: number;
  /** The frame's size on screen at the press. */
  shown: Size;
  base: Size;
}

const roundClamp = (v: number) => Math.min(MAX_SCALE, Math.max(MIN_SCALE, Math.round(v * 10) / 10));

export function dragScales(s: DragStart, pointer: { x: number; y: number }): { scaleW: number; scaleH: number } {
  const k = Math.min(s.shown.width / (s.base.width * s.scaleW), s.shown.height / (s.base.height * s.scaleH), 1);
  const dx = (pointer.x - s.pointer.x) / k;
  const dy = (pointer.y - s.pointer.y) / k;
  let { scaleW, scaleH } = s;
  if (s.side === "right") scaleW += dx / s.base.width;
  if (s.side === "left") scaleW -= dx / s.base.width;
  if (s.side === "bottom") scaleH += dy / s.base.height;
  if (s.side === "top") scaleH -= dy / s.base.height;
  return { scaleW: roundClamp(scaleW), scaleH: roundClamp(scaleH) };
}
