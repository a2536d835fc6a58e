// Values the later video families share: the wire model, the duration, the ratio and frames.
import { getDefaultDurationForModel } from "../modelFamilies";
import type { GenerationRequestInput } from "../runTypes";

/** The entry's wire id when it names one, else the family's default. */
export const wireModel = (input: GenerationRequestInput, fallback: string): string => input.config?.modelName || fallback;

const textSetting = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

/** The node's duration text, else the model's default one. */
export const durationText = (input: GenerationRequestInput): string =>
  textSetting(input.node.settings.duration) ?? getDefaultDurationForModel(input.currentModel);

/** Whole seconds of the duration text; 8 when that is 0 or no number. */
export function durationSeconds(input: GenerationRequestInput): number {
  const seconds = parseInt(durationText(input).replace("s", ""), 10);
  return Number.isNaN(seconds) || seconds === 0 ? 8 : seconds;
}

/** The ratio, unless it is "Auto" or empty. */
export const chosenRatio = (input: GenerationRequestInput): string | undefined =>
  input.ratio && input.ratio !== "Auto" ? input.ratio : undefined;

/** Width over height of a "w:h" ratio; null when it is not one. */
export function ratioValue(ratio: string): number | null {
  const [w, h, rest] = ratio.split(":").map(Number);
  return rest === undefined && w !== undefined && h !== undefined && w > 0 && h > 0 ? w / h : null;
}

export interface Frames {
  start?: string;
  end?: string;
}

/** The frames on "veo_start" and "veo_end" when the node is in frames mode; none otherwise. */
export function connectedFrames(input: GenerationRequestInput): Frames {
  if (!input.node.settings.veoFramesMode) return {};
  const frame = (port: string) => input.getConnectedImageForInput(input.node.id, port) || undefined;
  return { start: frame("veo_start"), end: frame("veo_end") };
}

export const setting = (input: GenerationRequestInput, name: string): string | undefined => textSetting(input.node.settings[name]);
