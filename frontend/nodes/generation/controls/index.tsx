// The per-family controls of the generation node, mounted by its body at their places. Each piece
// reads the node itself (`useNode`) and draws nothing where its family does not apply.
import { FamilyBlocksAboveView, FamilyBlocksBelowView } from "./FamilyBlocks";
import { FamilyBottomBarView } from "./FamilyBottomBar";
import { SeedanceMaterialsView } from "./SeedanceMaterialList";
import { useFamilyRulesOf } from "./useFamilyRules";

export { showsSeedanceMaterials } from "./SeedanceMaterialList";
export { bottomBarControls } from "./barControls";
export { ASPECT_RATIO_CHIPS, RatioChipBar, RatioPicker } from "./RatioChipBar";

export interface FamilyControlsProps {
  nodeId: string;
}

/** Above the prompt: the frames panel ("首帧" / "尾帧") and the Midjourney block ("oref", "ow", "sref"). */
export function FamilyBlocksAbovePrompt({ nodeId }: FamilyControlsProps) {
  return <FamilyBlocksAboveView nodeId={nodeId} />;
}

/** In place of the reference strip for Seedance 2.0 video models: the material list. */
export function SeedanceMaterials({ nodeId }: FamilyControlsProps) {
  return <SeedanceMaterialsView nodeId={nodeId} />;
}

/** Below the prompt: the Sora character row and the image prompt library block. */
export function FamilyBlocksBelowPrompt({ nodeId }: FamilyControlsProps) {
  return <FamilyBlocksBelowView nodeId={nodeId} />;
}

/** The bottom bar's controls in their order (ratio, resolution, duration, count, …). */
export function FamilyBottomBar({ nodeId }: FamilyControlsProps) {
  return <FamilyBottomBarView nodeId={nodeId} />;
}

/** Rules that follow the node's model: forced pro, the Kling O1 link cut, the Kling v3 width. */
export function useFamilyRules(nodeId: string): void {
  useFamilyRulesOf(nodeId);
}
