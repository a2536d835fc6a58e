// Values every request family reads the same way: the wire model id and the video duration.
import { getDefaultDurationForModel } from "../modelFamilies";
import type { GenerationRequestInput } from "../runTypes";

/** The wire model id: the entry's `modelName`, else the family's default. */
export const wireModel = (input: GenerationRequestInput, fallback: string): string => input.config?.modelName || fallback;

/** The duration setting, else the model's default duration. */
export function durationText(input: GenerationRequestInput): string {
  const value = input.node.settings.duration;
  return typeof value === "string" && value ? value : getDefaultDurationForModel(input.currentModel);
}

/** The duration without its first "s", as an integer; 8 when that is 0 or not a number. */
export function durationSeconds(input: GenerationRequestInput): number {
  const seconds = parseInt(durationText(input).replace("s", ""), 10);
  return Number.isNaN(seconds) || seconds === 0 ? 8 : seconds;
}
