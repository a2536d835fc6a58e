// The prompt editor's text model: the scan into chips and text, the editor's content read back
// as text, and caret positions counted in that text.

export type MarkerKind = "video" | "element" | "image";

export type PromptSegment =
  | { kind: "text"; text: string }
  | { kind: "tag"; name: string; text: string }
  | { kind: MarkerKind; text: string };

// Alternatives in the order they are tried at each position.
const SEGMENT_PATTERN = /【([^】]+)】|<<<(video|element|image)_\d+>>>/g;

export function splitPromptSegments(value: string): PromptSegment[] {
  const segments: PromptSegment[] = [];
  let last = 0;
  for (const match of value.matchAll(SEGMENT_PATTERN)) {
    const start = match.index;
    if (start > last) segments.push({ kind: "text", text: value.slice(last, start) });
    const [text, name, marker] = match;
    if (name !== undefined) segments.push({ kind: "tag", name, text });
    else segments.push({ kind: marker as MarkerKind, text });
    last = start + text.length;
  }
  if (last < value.length) segments.push({ kind: "text", text: value.slice(last) });
  return segments;
}

/** Pasted text as the editor takes it: LF line ends, at most one blank line, single blanks, trimmed. */
export function normalizePastedText(text: string): string {
  return text.replace(/\r\n?/g, "\n").replace(/\n{3,}/g, "\n\n").replace(/[ \t]+/g, " ").trim();
}

/** The text of the first occurrence of a tag removed; the text unchanged when it is absent. */
export function removeTagText(text: string, name: string): { text: string; at: number } {
  const tag = `【${name}】`;
  const at = text.indexOf(tag);
  if (at < 0) return { text, at: -1 };
  return { text: text.slice(0, at) + text.slice(at + tag.length), at };
}

export const CHIP_ATTR = "data-chip";
export const TAG_NAME_ATTR = "data-tag-name";
export const REMOVE_ATTR = "data-chip-remove";

const BLOCK_TAGS = new Set(["DIV", "P", "LI", "UL", "OL", "H1", "H2", "H3", "H4", "H5", "H6", "BLOCKQUOTE", "PRE"]);

function isElement(node: Node): node is Element {
  return node.nodeType === 1;
}

/** A chip's text in the value, or null for anything that is not a chip. */
export function chipText(node: Node): string | null {
  if (!isElement(node)) return null;
  const kind = node.getAttribute(CHIP_ATTR);
  if (kind === null) return null;
  if (kind === "tag") return `【${node.getAttribute(TAG_NAME_ATTR) ?? ""}】`;
  return node.getAttribute("data-marker") ?? node.textContent ?? "";
}

export function isTagChip(node: Node | null | undefined): node is Element {
  return !!node && isElement(node) && node.getAttribute(CHIP_ATTR) === "tag";
}

interface Stop {
  node: Node;
  offset: number;
}

// Appends the serialised text of `node` to `out`; returns true once the stop point is reached.
function serializeInto(node: Node, out: string[], stop: Stop | null): boolean {
  if (node.nodeType === 3) {
    const text = node.nodeValue ?? "";
    if (stop && stop.node === node) {
      out.push(text.slice(0, stop.offset));
      return true;
    }
    out.push(text);
    return false;
  }
  if (!isElement(node)) return false;
  const chip = chipText(node);
  if (chip !== null) {
    // A caret inside a chip counts as before it.
    if (stop && node.contains(stop.node)) return true;
    out.push(chip);
    return false;
  }
  if (node.tagName === "BR") {
    out.push("\n");
    return false;
  }
  if (BLOCK_TAGS.has(node.tagName)) out.push("\n");
  else if (!stop || !node.contains(stop.node)) {
    out.push(node.textContent ?? "");
    return false;
  }
  return serializeChildren(node, out, stop);
}

function serializeChildren(node: Node, out: string[], stop: Stop | null): boolean {
  const children = node.childNodes;
  for (let i = 0; i < children.length; i++) {
    if (stop && stop.node === node && stop.offset === i) return true;
    if (serializeInto(children[i]!, out, stop)) return true;
  }
  return !!stop && stop.node === node;
}

/** The editor's content as the value text. */
export function serializeEditor(root: Node): string {
  const out: string[] = [];
  serializeChildren(root, out, null);
  return out.join("");
}

/** The position in the value text of a DOM point inside the editor. */
export function textOffsetAt(root: Node, node: Node, offset: number): number {
  if (node !== root && !root.contains(node)) return serializeEditor(root).length;
  const out: string[] = [];
  serializeChildren(root, out, { node, offset });
  return out.reduce((n, s) => n + s.length, 0);
}

/** The caret's position in the value text, or null when the selection is not in the editor. */
export function caretTextOffset(root: Node): number | null {
  const selection = root.ownerDocument?.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  if (range.startContainer !== root && !root.contains(range.startContainer)) return null;
  return textOffsetAt(root, range.startContainer, range.startOffset);
}

// The DOM point for a text offset: the first place where the count reaches it; a chip the
// offset falls on puts the point before the chip.
function pointAt(root: Node, offset: number): Stop {
  let left = Math.max(0, offset);
  const walk = (parent: Node): Stop | null => {
    const children = parent.childNodes;
    for (let i = 0; i < children.length; i++) {
      const child = children[i]!;
      if (child.nodeType === 3) {
        const length = child.nodeValue?.length ?? 0;
        if (left <= length) return { node: child, offset: left };
        left -= length;
        continue;
      }
      if (!isElement(child)) continue;
      const chip = chipText(child);
      if (chip !== null || child.tagName === "BR" || !BLOCK_TAGS.has(child.tagName)) {
        const length = chip ?? (child.tagName === "BR" ? "\n" : child.textContent ?? "");
        if (left < length.length || (left === 0 && chip === null)) return { node: parent, offset: i };
        left -= length.length;
        continue;
      }
      if (left === 0) return { node: parent, offset: i };
      left -= 1;
      const inner = walk(child);
      if (inner) return inner;
      if (left === 0) return { node: child, offset: child.childNodes.length };
    }
    return null;
  };
  return walk(root) ?? { node: root, offset: root.childNodes.length };
}

/** Places a collapsed caret at a position of the value text inside the editor element. */
export function setCaretAtTextOffset(element: HTMLElement, offset: number): void {
  const selection = element.ownerDocument.getSelection();
  if (!selection) return;
  const { node, offset: at } = pointAt(element, offset);
  const range = element.ownerDocument.createRange();
  range.setStart(node, at);
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
}

const MARKER_CLASS: Record<MarkerKind, string> = {
  video: "bg-purple-500/20 text-purple-600 border-purple-500/40",
  element: "bg-orange-500/20 text-orange-600 border-orange-500/40",
  image: "bg-blue-500/20 text-blue-600 border-blue-500/40",
};
const CHIP_BASE = "inline mx-0.5 px-1 rounded border text-xs leading-5 align-baseline select-none whitespace-nowrap";

/**
 * Replaces the editor's content with the value's segments. Chips are made with DOM calls and
 * text nodes only, so no part of a prompt is ever read as markup.
 */
export function buildEditorContent(root: HTMLElement, value: string, videoUrl?: string): void {
  const doc = root.ownerDocument;
  const fragment = doc.createDocumentFragment();
  for (const segment of splitPromptSegments(value)) {
    if (segment.kind === "text") {
      fragment.append(doc.createTextNode(segment.text));
      continue;
    }
    const chip = doc.createElement("span");
    chip.contentEditable = "false";
    chip.setAttribute(CHIP_ATTR, segment.kind);
    if (segment.kind === "tag") {
      chip.setAttribute(TAG_NAME_ATTR, segment.name);
      chip.className = `${CHIP_BASE} bg-emerald-500/20 text-emerald-700 border-emerald-500/40`;
      chip.append(doc.createTextNode(segment.name));
      const remove = doc.createElement("button");
      remove.type = "button";
      remove.tabIndex = -1;
      remove.setAttribute(REMOVE_ATTR, "");
      remove.className = "ml-1 opacity-60 hover:opacity-100";
      remove.append(doc.createTextNode("×"));
      chip.append(remove);
    } else {
      chip.setAttribute("data-marker", segment.text);
      chip.className = `${CHIP_BASE} ${MARKER_CLASS[segment.kind]}`;
      if (segment.kind === "video" && videoUrl) chip.title = videoUrl;
      chip.append(doc.createTextNode(segment.text));
    }
    fragment.append(chip);
  }
  root.replaceChildren(fragment);
}
