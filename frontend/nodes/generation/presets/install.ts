// The engine assembles prompts without importing node code; the cinema prompt and the movement-tag
// replacement are handed in here.
import { registerPromptExtensions } from "../../../generation/promptExtensions";
import { buildCinemaPrompt, cinemaConfigOf } from "./cinema";
import { replaceMovementTags } from "./movement";

export function installGenerationPresets(): void {
  registerPromptExtensions({ buildCinemaPrompt: (cinemaConfig) => buildCinemaPrompt(cinemaConfigOf(cinemaConfig)), replaceMovementTags });
}
