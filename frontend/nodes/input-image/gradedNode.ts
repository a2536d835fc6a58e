// What applying a colour grade makes of the node: the graded picture as content, the parameters,
// and the picture before the first grade, kept for the compare view and the next grade.
import type { NodeRecord } from "../../common/records";

export function gradedNode(node: NodeRecord, params: Record<string, unknown>, dataUrl: string): NodeRecord {
  const { colorAdjustDraft: _draft, _assetId: _asset, ...kept } = node.settings;
  // The stored asset is the ungraded picture: a recovery or a restore from it would undo the grade.
  const { _contentAssetId: _content, ...rest } = node;
  return {
    ...rest,
    content: dataUrl,
    settings: { ...kept, colorAdjust: params, colorAdjustOriginal: node.settings.colorAdjustOriginal ?? node.content, colorAdjustHideCompare: true },
  };
}
