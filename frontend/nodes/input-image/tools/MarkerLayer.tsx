// Mount point of the node's marker layer; its module fills this in.
import type { MarkerLayerProps } from "./toolProps";

export default function MarkerLayer(_props: MarkerLayerProps) {
  return null;
}
