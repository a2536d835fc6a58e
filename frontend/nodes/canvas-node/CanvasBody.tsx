// The drawing board's body loads with its first node.
import { lazy, Suspense } from "react";
import type { NodeBodyProps } from "../../canvas/nodeBodies";
import type { CanvasNodeProps } from "./CanvasNode";

const Body = lazy(() => import("./CanvasNode").then((m) => ({ default: m.CanvasNode })));

// The dispatch hands the members the definition declares besides these.
export function CanvasBody(props: NodeBodyProps) {
  return (
    <Suspense fallback={null}>
      <Body {...(props as unknown as CanvasNodeProps)} />
    </Suspense>
  );
}
