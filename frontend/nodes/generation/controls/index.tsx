// The per-family controls of the generation node, mounted by its body at their places. Each piece
// reads the node itself (`useNode`) and draws nothing where its family does not apply.

export interface FamilyControlsProps {
  nodeId: string;
}

/** Above the prompt: the frames panel ("首帧" / "尾帧") and the Midjourney block ("oref", "ow", "sref"). */
export function FamilyBlocksAbovePrompt(_props: FamilyControlsProps) {
  return null;
}

/** In place of the reference strip for Seedance 2.0 video models: the material list. */
export function SeedanceMaterials(_props: FamilyControlsProps) {
  return null;
}

/** Below the prompt: the Sora character row and the image prompt library block. */
export function FamilyBlocksBelowPrompt(_props: FamilyControlsProps) {
  return null;
}

/** The bottom bar's controls in their order (ratio, resolution, duration, count, …). */
export function FamilyBottomBar(_props: FamilyControlsProps) {
  return null;
}

/** Rules that follow the node's model: forced pro, the Kling O1 link cut, the Kling v3 width. */
export function useFamilyRules(_nodeId: string): void {}

/** Whether the node shows the material list instead of the reference strip. */
export function showsSeedanceMaterials(type: string, modelId: string): boolean {
  void type;
  void modelId;
  return false;
}
