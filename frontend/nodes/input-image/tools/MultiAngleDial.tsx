// Mount point of the node's multi-angle dial; its module fills this in.
import type { MultiAngleDialProps } from "./toolProps";

export default function MultiAngleDial(_props: MultiAngleDialProps) {
  return <span className="block h-4 w-4 rounded-full border border-current" />;
}
