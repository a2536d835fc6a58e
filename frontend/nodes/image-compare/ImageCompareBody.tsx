// The compare body loads with its first node.
import { lazy, Suspense } from "react";
import type { NodeBodyProps } from "../../canvas/nodeBodies";
import type { ImageCompareProps } from "./ImageCompareNode";

const Body = lazy(() => import("./ImageCompareNode").then((m) => ({ default: m.ImageCompareNode })));

// The dispatch hands the members the definition declares besides these.
export function ImageCompareBody(props: NodeBodyProps) {
  return (
    <Suspense fallback={null}>
      <Body {...(props as unknown as ImageCompareProps)} />
    </Suspense>
  );
}
