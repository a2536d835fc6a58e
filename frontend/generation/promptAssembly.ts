// The final prompt of a run and its side data, from the node and what feeds its default input.
// (Outline: the bodies come with the assembly work.)
import type { ConnectionRecord, NodeRecord } from "../common/records";
import type { AngleMetadata, MarkerMaskRecord } from "./runTypes";

export interface LightingSettings {
  isActive?: boolean;
  direction?: string;
  customPosition?: { x: number; y: number; z: number };
  hardness?: string;
  brightness?: number;
  color?: string;
}

export interface ImageSize {
  width: number;
  height: number;
}

export interface PromptAssemblyInput {
  node: NodeRecord;
  nodes: readonly NodeRecord[];
  connections: readonly ConnectionRecord[];
  /** `getConnectedInputImages` of the node, raw (before cleaning). */
  connectedImages: readonly string[];
  currentModel: string;
  /** Natural size of an image; a rejection counts as 1024 × 1024. Loads an <img> when absent. */
  measureImage?: (url: string) => Promise<ImageSize>;
  /** Draws one marker mask; absent: the media module's `generateMarkerMask`. */
  makeMarkerMask?: (width: number, height: number, markers: ReadonlyArray<{ x: number; y: number; label?: string }>) => string;
}

export interface AssembledPrompt {
  prompt: string;
  angleActive: boolean;
  angleMetadata: AngleMetadata | null;
  storyboardJsonData: unknown;
  markerMasks: MarkerMaskRecord[];
  hasMarkers: boolean;
  hasTextEdits: boolean;
  hasLighting: boolean;
  hasAgentOutput: boolean;
}

export async function assemblePrompt(input: PromptAssemblyInput): Promise<AssembledPrompt> {
  await Promise.resolve();
  throw new Error(`assemblePrompt(${input.node.id}) is not built yet`);
}

export function getLightingPrompt(lighting: LightingSettings | null | undefined): string {
  throw new Error(`getLightingPrompt(${String(lighting)}) is not built yet`);
}
export function lightingDirectionTerms(x: number, y: number, z: number): string[] {
  throw new Error(`lightingDirectionTerms(${x}, ${y}, ${z}) is not built yet`);
}
export function lightingColorName(color: string): string | null {
  throw new Error(`lightingColorName(${color}) is not built yet`);
}
