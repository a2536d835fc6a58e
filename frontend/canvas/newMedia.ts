// What a picture node drops when new media replaces its content: the old picture's grade, its
// measured size, the user's box, and the asset ids that would let recovery, export or restore
// bring the old picture back.
import type { NodeRecord } from "./types";

export const STALE_ON_NEW_MEDIA = ["colorAdjust", "colorAdjustOriginal", "colorAdjustHideCompare", "imageSize", "hasCustomSize", "_assetId"] as const;

/** The node without what belonged to its previous media (`_contentAssetId` included). */
export function withoutStaleMedia(node: NodeRecord): NodeRecord {
  const settings = { ...node.settings };
  for (const key of STALE_ON_NEW_MEDIA) delete settings[key];
  const { _contentAssetId: _old, ...rest } = node;
  return { ...rest, settings } as NodeRecord;
}
