// Mount point of the node's multi-angle panel; its module fills this in.
import type { MultiAngleProps } from "./toolProps";

export default function MultiAnglePanel(_props: MultiAngleProps) {
  return null;
}
