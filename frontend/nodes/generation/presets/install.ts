// The engine assembles prompts without importing node code; the cinema prompt is handed in here.
import { registerPromptExtensions } from "../../../generation/promptExtensions";
import { buildCinemaPrompt, cinemaConfigOf } from "./cinema";

export function installGenerationPresets(): void {
  registerPromptExtensions({ buildCinemaPrompt: (cinemaConfig) => buildCinemaPrompt(cinemaConfigOf(cinemaConfig)) });
}
