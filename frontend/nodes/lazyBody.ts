// A body loaded with the first node of its type, so the registry stays free of the media and
// pixel code behind it (and tests can replace those modules before anything loads them).
import { createElement, lazy, Suspense, type ComponentType } from "react";
import type { NodeBodyProps } from "../canvas/nodeTypes";

export function lazyBody(load: () => Promise<ComponentType<never>>): ComponentType<NodeBodyProps> {
  const Lazy = lazy(async () => ({ default: (await load()) as unknown as ComponentType<NodeBodyProps> }));
  return function LazyNodeBody(props: NodeBodyProps) {
    return createElement(Suspense, { fallback: null }, createElement(Lazy, props));
  };
}
