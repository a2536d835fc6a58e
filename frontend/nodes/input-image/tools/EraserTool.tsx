// Mount point of the node's eraser; its module fills this in.
import type { EraserToolProps } from "./toolProps";

export default function EraserTool(_props: EraserToolProps) {
  return null;
}
