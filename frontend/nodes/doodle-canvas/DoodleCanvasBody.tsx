// The doodle body loads with its first node.
import { lazy, Suspense } from "react";
import type { NodeBodyProps } from "../../canvas/nodeBodies";
import type { DoodleCanvasProps } from "./DoodleCanvasNodeInline";

const Body = lazy(() => import("./DoodleCanvasNodeInline").then((m) => ({ default: m.DoodleCanvasNodeInline })));

// The dispatch hands the members the definition declares besides these.
export function DoodleCanvasBody(props: NodeBodyProps) {
  return (
    <Suspense fallback={null}>
      <Body {...(props as unknown as DoodleCanvasProps)} />
    </Suspense>
  );
}
