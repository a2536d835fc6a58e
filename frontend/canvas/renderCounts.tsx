// Counts how often node frames and node bodies render, per node, so tests and the benchmark can
// show that a pan, a zoom gesture or a drag leaves the nodes they do not change alone.
import { useLayoutEffect, type ComponentType, type FunctionComponent } from "react";

export type RenderKind = "frame" | "body";
/** Renders of frames and bodies already on the canvas, and first renders of ones coming into view. */
export interface RenderCounts {
  frame: number;
  body: number;
  frameMounts: number;
  bodyMounts: number;
}

const renders: Record<RenderKind, number> = { frame: 0, body: 0 };
const mounts: Record<RenderKind, number> = { frame: 0, body: 0 };
const perNode: Record<RenderKind, Map<string, number>> = { frame: new Map(), body: new Map() };

function countOne(kind: RenderKind, nodeId: string): void {
  renders[kind] += 1;
  perNode[kind].set(nodeId, (perNode[kind].get(nodeId) ?? 0) + 1);
}

function countMount(kind: RenderKind): void {
  mounts[kind] += 1;
}

/** Counts each render of the calling component; its first one also counts as a mount. */
export function useRenderCount(kind: RenderKind, nodeId: string): void {
  countOne(kind, nodeId);
  useLayoutEffect(() => countMount(kind), [kind]);
}

export function renderCounts(): RenderCounts {
  return { frame: renders.frame - mounts.frame, body: renders.body - mounts.body, frameMounts: mounts.frame, bodyMounts: mounts.body };
}

/** Renders of one node's frame or body since the last reset, first renders included. */
export function rendersOf(kind: RenderKind, nodeId: string): number {
  return perNode[kind].get(nodeId) ?? 0;
}

export function resetRenderCounts(): void {
  for (const kind of ["frame", "body"] as const) {
    renders[kind] = 0;
    mounts[kind] = 0;
  }
  perNode.frame.clear();
  perNode.body.clear();
}

const counted = new WeakMap<object, ComponentType<never>>();

function isFunctionComponent<P>(c: ComponentType<P>): c is FunctionComponent<P> {
  return typeof c === "function" && !(c.prototype as { isReactComponent?: unknown } | undefined)?.isReactComponent;
}

/**
 * The body component with its renders counted. A function body runs inside the counting
 * component, so renders the body starts itself (its own state, context or store reads) count as
 * well; any other kind of component counts only the renders its frame hands it.
 */
export function countedBody<P extends { node: { id: string } }>(Body: ComponentType<P>): ComponentType<P> {
  const known = counted.get(Body) as ComponentType<P> | undefined;
  if (known) return known;
  const render = isFunctionComponent(Body) ? Body : null;
  const Counted: FunctionComponent<P> = (props) => {
    useRenderCount("body", props.node.id);
    if (render) return render(props);
    const Other = Body as ComponentType<P>;
    return <Other {...props} />;
  };
  Counted.displayName = `Counted(${Body.displayName ?? Body.name ?? "Body"})`;
  counted.set(Body, Counted as ComponentType<never>);
  return Counted;
}
