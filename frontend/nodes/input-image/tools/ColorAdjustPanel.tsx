// Mount point of the node's colour adjustment panel; its module fills this in.
import type { ColorAdjustPanelProps } from "./toolProps";

export default function ColorAdjustPanel(_props: ColorAdjustPanelProps) {
  return null;
}
