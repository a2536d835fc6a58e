// Mount point of the node's frame grab menu; its module fills this in.
import type { FrameGrabMenuProps } from "./toolProps";

export default function FrameGrabMenu(_props: FrameGrabMenuProps) {
  return null;
}
