// Mount point of the node's crop selection overlay; its module fills this in.
import type { CropOverlayProps } from "./toolProps";

export default function CropOverlay(_props: CropOverlayProps) {
  return null;
}
