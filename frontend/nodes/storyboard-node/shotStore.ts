// Writes into a storyboard node's shot list: always functional updates of the node list, so
// concurrent polls and edits never overwrite each other.
import type { NodeRecord } from "../../common/records";
import type { EditorStore } from "../../editor/store";
import { shotsOf, updateShotIn, type StoryboardShot } from "./shots";

export function nodeOf(store: EditorStore, nodeId: string): NodeRecord | undefined {
  return store.getState().nodes.find((n) => n.id === nodeId);
}

export interface WriteOptions {
  /** Settings written together with the new list. */
  extra?(shots: StoryboardShot[]): Record<string, unknown>;
  /** A node without a list starts from an empty one (creation); else it is left alone. */
  fromEmpty?: boolean;
}

/** Replaces the shots of the node with what `change` makes of them. */
export function writeShots(store: EditorStore, nodeId: string, change: (shots: StoryboardShot[]) => StoryboardShot[], options: WriteOptions = {}): void {
  const { extra, fromEmpty = false } = options;
  store.getState().setNodes((nodes) =>
    nodes.map((n) => {
      const shots = n.id === nodeId ? (shotsOf(n.settings) ?? (fromEmpty ? [] : null)) : null;
      if (!shots) return n;
      const next = change(shots);
      return { ...n, settings: { ...n.settings, shots: next, ...extra?.(next) } };
    }),
  );
}

export function patchShot(store: EditorStore, nodeId: string, shotId: string, patch: Partial<StoryboardShot>): void {
  writeShots(store, nodeId, (shots) => updateShotIn(shots, shotId, patch));
}
