// What the node frame draws inside itself: the frame's dispatch once installed, else the body of
// the type's definition, else the plain placeholder.
import type { ComponentType } from "react";
import { getNodeTypeName } from "./nodeFactory";
import { nodeTypeIcon } from "./nodeIcons";
import { getNodeTypeDefinition, type NodeBodyProps } from "./nodeTypes";

export type { NodeBodyProps } from "./nodeTypes";

export function PlaceholderBody({ node, renderQuality }: NodeBodyProps) {
  const Icon = nodeTypeIcon(node.type);
  if (renderQuality === "low") return <div className="h-full" />;
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 text-zinc-500 select-none">
      <Icon size={28} strokeWidth={1.5} className="text-zinc-600" />
      <span className="text-xs">{getNodeTypeName(node.type)}</span>
      <span className="font-mono text-[10px] text-zinc-700">{node.type}</span>
    </div>
  );
}

// The application frame dispatches bodies itself, with the props each type takes.
let frameDispatch: ComponentType<NodeBodyProps> | null = null;
export function installNodeDispatch(body: ComponentType<NodeBodyProps> | null): void {
  frameDispatch = body;
}

export function nodeBodyFor(type: string): ComponentType<NodeBodyProps> {
  return frameDispatch ?? getNodeTypeDefinition(type)?.Body ?? PlaceholderBody;
}
