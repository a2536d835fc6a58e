// Mount point of the node's marker edit panel; its module fills this in.
import type { MarkerEditPanelProps } from "./toolProps";

export default function MarkerEditPanel(_props: MarkerEditPanelProps) {
  return null;
}
