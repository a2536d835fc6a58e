// The request of a run, built by the first provider family that takes the model.
// (Outline: the family table comes with the request-builder work.)
import type { BuildRequestInput, GenerationRequest } from "./runTypes";

/** Null: the family refused and has already told the user and reset the node. */
export async function buildGenerationRequest(input: BuildRequestInput): Promise<GenerationRequest | null> {
  await Promise.resolve();
  throw new Error(`buildGenerationRequest(${input.currentModel}) is not built yet`);
}
