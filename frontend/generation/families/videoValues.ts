// Values the later video families share: the wire model, the duration, the ratio and frames.
import type { GenerationRequestInput } from "../runTypes";

export { durationSeconds, durationText, wireModel } from "./familyValues";

const textSetting = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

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
