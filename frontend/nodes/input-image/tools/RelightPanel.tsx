// Mount point of the node's relight panel; its module fills this in.
import type { RelightPanelProps } from "./toolProps";

export default function RelightPanel(_props: RelightPanelProps) {
  return null;
}
