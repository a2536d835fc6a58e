// The prompt-library editor: its collapsed flag and form are shared by every node and held by
// the editor store; whether it is open is each node's own setting.
import type { NodeRecord } from "../canvas/types";
import type { Updater } from "../editor/types";

export function isPromptLibraryEditorOpen(node: NodeRecord): boolean {
  return node.settings.promptLibraryEditorOpen === true;
}

/** The node list with one node's editor flag set to a value or to an updater of its current value. */
export function withPromptLibraryEditorOpen(nodes: NodeRecord[], nodeId: string, update: Updater<boolean>): NodeRecord[] {
  let changed = false;
  const next = nodes.map((n) => {
    if (n.id !== nodeId) return n;
    const current = isPromptLibraryEditorOpen(n);
    const open = typeof update === "function" ? update(current) : update;
    if (open === current && n.settings.promptLibraryEditorOpen !== undefined) return n;
    changed = true;
    return { ...n, settings: { ...n.settings, promptLibraryEditorOpen: open } };
  });
  return changed ? next : nodes;
}
