// The generation body loads with its first node: its media and engine helpers stay out of start-up.
import { lazy, Suspense } from "react";
import type { NodeBodyProps } from "../../canvas/nodeBodies";

const Body = lazy(() => import("./GenImageVideoNode").then((m) => ({ default: m.GenImageVideoNode })));

export function GenerationBody(props: NodeBodyProps) {
  return (
    <Suspense fallback={null}>
      <Body {...props} />
    </Suspense>
  );
}
