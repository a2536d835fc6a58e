// Mount point of the node's free split dialog; its module fills this in.
import type { SplitModalProps } from "./toolProps";

export type { SplitModalProps };

export default function SplitModal(_props: SplitModalProps) {
  return null;
}
