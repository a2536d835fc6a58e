// Mount point of the node's expand dialog; its module fills this in.
import type { ExpandModalProps } from "./toolProps";

export type { ExpandModalProps };

export default function ExpandModal(_props: ExpandModalProps) {
  return null;
}
