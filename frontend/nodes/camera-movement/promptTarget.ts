// Where the camera-movement node writes its tags: the generation node its first outgoing
// connection reaches, read from that node's prompt editor when it is on screen.
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { serializeEditor, textOffsetAt } from "../generation/promptSegments";

const TARGET_TYPES: ReadonlySet<string> = new Set(["gen-image", "gen-video"]);

/** Only the first outgoing connection counts: a later one to a generation node is no target. */
export function movementTarget(id: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): NodeRecord | undefined {
  const first = connections.find((c) => c.from === id);
  const target = first && nodes.find((n) => n.id === first.to);
  return target && TARGET_TYPES.has(target.type) ? target : undefined;
}

export function promptEditorOf(targetId: string, doc: Document = document): HTMLElement | null {
  return doc.querySelector<HTMLElement>(`div[contenteditable][data-node-type="gen-node"][data-node-id="${CSS.escape(targetId)}"]`);
}

/** The editor's text (it may hold typing not yet reported to the node), else the stored prompt. */
export function promptTextOf(editor: HTMLElement | null, prompt: string): string {
  return editor ? serializeEditor(editor) : prompt;
}

/** The remembered caret, else the end of a focused selection, else the end of the text. */
export function tagInsertPosition(editor: HTMLElement | null, text: string): number {
  if (!editor) return text.length;
  const raw = editor.getAttribute("data-cursor-pos");
  const stored = raw === null || raw.trim() === "" ? Number.NaN : Number(raw);
  if (Number.isInteger(stored) && stored >= 0 && stored <= text.length) return stored;
  const doc = editor.ownerDocument;
  const active = doc.activeElement;
  const selection = doc.getSelection();
  if (active && editor.contains(active) && selection && selection.rangeCount > 0) {
    const range = selection.getRangeAt(0);
    if (editor.contains(range.endContainer)) return Math.min(textOffsetAt(editor, range.endContainer, range.endOffset), text.length);
  }
  return text.length;
}
