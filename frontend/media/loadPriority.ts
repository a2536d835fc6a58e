// How readily a node type's media load while the canvas draws at low quality. Node types are
// defined above this layer, so their priorities are handed in at start-up.
export type LoadPriority = "high" | "medium" | "low";

let priorityOfType: ((nodeType: string) => LoadPriority) | null = null;
let warnedUninstalled = false;

/** Sets where a node type's load priority is read. */
export function installLoadPriority(lookup: (nodeType: string) => LoadPriority): void {
  priorityOfType = lookup;
}

/** Medium until the lookup is installed. */
export function priorityOf(nodeType: string): LoadPriority {
  if (priorityOfType) return priorityOfType(nodeType);
  if (!warnedUninstalled) {
    warnedUninstalled = true;
    console.error("[useLazyContent] load priority read before the node types were installed");
  }
  return "medium";
}
