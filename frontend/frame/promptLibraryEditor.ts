// The prompt-library editor: its collapsed flag and form are shared by every node and held by
// the frame; whether it is open is each node's own setting.
import { useMemo, useState } from "react";
import type { NodeRecord } from "../canvas/types";
import type { PromptLibraryForm, Setter, Updater } from "./nodeComponentProps";

export interface PromptLibraryEditorState {
  promptLibraryCollapsed: boolean;
  setPromptLibraryCollapsed: Setter<boolean>;
  promptLibraryForm: PromptLibraryForm;
  setPromptLibraryForm: Setter<PromptLibraryForm>;
}

export function usePromptLibraryEditor(): PromptLibraryEditorState {
  const [promptLibraryCollapsed, setPromptLibraryCollapsed] = useState(false);
  const [promptLibraryForm, setPromptLibraryForm] = useState<PromptLibraryForm>({ name: "", prompt: "" });
  return useMemo(
    () => ({ promptLibraryCollapsed, setPromptLibraryCollapsed, promptLibraryForm, setPromptLibraryForm }),
    [promptLibraryCollapsed, promptLibraryForm],
  );
}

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
