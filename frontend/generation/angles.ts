// Camera-angle text for the prompt and the redraw strength of an angle change.
// (Outline: the bodies come with the angle work.)
import type { AngleMetadata } from "./runTypes";

export interface MultiAngleConfig {
  rotation: number;
  tilt: number;
  scale: number;
  isActive?: boolean;
  sceneMode?: "character" | "architecture" | string;
  [extra: string]: unknown;
}

export interface AnglePromptResult {
  augmentedPrompt: string;
  angleMetadata: Pick<AngleMetadata, "rotation" | "tilt" | "scale"> | null;
  needsControlNetReduction?: boolean;
}

export interface AngleLayers {
  cameraLayer: string;
  subjectLayer: string;
  spaceLayer: string;
  fullPrompt: string;
}

const notYet = (name: string): never => {
  throw new Error(`${name} is not built yet`);
};

export function buildCharacterAnglePrompt(config?: MultiAngleConfig | null): AnglePromptResult {
  return notYet(`buildCharacterAnglePrompt(${String(config)})`);
}
export function buildArchitectureAnglePrompt(config?: MultiAngleConfig | null): AnglePromptResult {
  return notYet(`buildArchitectureAnglePrompt(${String(config)})`);
}
export function buildAngleLayers(rotation: number, tilt: number, scale: number): AngleLayers {
  return notYet(`buildAngleLayers(${rotation}, ${tilt}, ${scale})`);
}
export function mirrorAngleRotation(rotation: number): number {
  return notYet(`mirrorAngleRotation(${rotation})`);
}
/** `random` is injectable for tests; Math.random otherwise. */
export function getAngleDenoisingStrength(sceneMode: string | undefined, base: number, random: () => number = Math.random): number {
  return notYet(`getAngleDenoisingStrength(${String(sceneMode)}, ${base}, ${random()})`);
}
