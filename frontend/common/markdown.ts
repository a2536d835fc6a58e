// The one Markdown view: model output becomes HTML through marked (GitHub-flavoured, single line
// breaks kept), then DOMPurify, so no script, style, event attribute or "javascript:" address
// reaches the page. Web links open outside the app (the shell hands them to the system browser).
import DOMPurify from "dompurify";
import { Marked } from "marked";

const markdown = new Marked({ gfm: true, breaks: true, async: false });

const purifier = DOMPurify(window);
purifier.addHook("afterSanitizeAttributes", (node) => {
  if (node.tagName !== "A") return;
  const href = node.getAttribute("href") ?? "";
  if (/^https?:/i.test(href)) {
    node.setAttribute("target", "_blank");
    node.setAttribute("rel", "noopener noreferrer");
  }
});

const PURIFY_OPTIONS = {
  FORBID_TAGS: ["script", "style", "iframe", "object", "embed", "form"],
  FORBID_ATTR: ["style"],
  ALLOW_DATA_ATTR: false,
};

const escapeHtml = (text: string) => text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

/** Safe HTML of a model's Markdown; when parsing fails, the raw text, escaped, with its line breaks. */
export function renderChatMarkdown(text: string): string {
  let html: string;
  try {
    html = markdown.parse(text) as string;
  } catch (e) {
    console.warn("[Markdown] 解析失败，显示原文:", e);
    return escapeHtml(text).replace(/\n/g, "<br>");
  }
  return purifier.sanitize(html, PURIFY_OPTIONS);
}

const FENCE = /^ {0,3}(```|~~~)/;

export interface MarkdownBlocks {
  text: string;
  blocks: readonly string[];
  /** Where each block begins in the text. */
  starts: readonly number[];
}

function cutBlocks(text: string, offset: number): { blocks: string[]; starts: number[] } {
  const lines = text.split("\n");
  const blocks: string[] = [];
  const starts: number[] = [];
  let start = 0;
  let startAt = 0;
  let at = 0;
  let fence: string | null = null;
  let content = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    const lineAt = at;
    at += line.length + 1;
    const open = FENCE.exec(line);
    if (open) fence = fence === null ? open[1]! : line.trimStart().startsWith(fence) ? null : fence;
    if (fence !== null || line.trim() !== "") {
      content = true;
      continue;
    }
    const next = lines[i + 1];
    if (!content || next === undefined || next === "" || /^\s/.test(next)) continue;
    blocks.push(lines.slice(start, i).join("\n"));
    starts.push(offset + startAt);
    start = i + 1;
    startAt = lineAt + line.length + 1;
    content = false;
  }
  blocks.push(lines.slice(start).join("\n"));
  starts.push(offset + startAt);
  return { blocks, starts };
}

/**
 * The text cut at blank lines outside code fences where the next line starts at the margin, so a
 * long reply is drawn block by block and a growing reply redraws only its last block. An indented
 * line after a blank line stays with its block (a list item's continuation).
 */
export function splitMarkdownBlocks(text: string): string[] {
  return cutBlocks(text, 0).blocks;
}

/**
 * The blocks of `text`, reusing those of an earlier text it extends: only the earlier last block
 * (which always begins outside a code fence) and what follows it are cut again.
 */
export function extendMarkdownBlocks(prev: MarkdownBlocks | null, text: string): MarkdownBlocks {
  if (!prev || !text.startsWith(prev.text)) return { text, ...cutBlocks(text, 0) };
  const tailStart = prev.starts.at(-1) ?? 0;
  const tail = cutBlocks(text.slice(tailStart), tailStart);
  return { text, blocks: [...prev.blocks.slice(0, -1), ...tail.blocks], starts: [...prev.starts.slice(0, -1), ...tail.starts] };
}
