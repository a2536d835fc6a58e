// The generation node's prompt field: a plain text shown with its tags and reference markers as
// chips, and an "@" menu of the node's materials for Seedance 2.0.
import { Music, Video } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type DragEvent, type KeyboardEvent, type MouseEvent } from "react";
import {
  REMOVE_ATTR, TAG_NAME_ATTR, buildEditorContent, caretTextOffset, isTagChip, normalizePastedText, removeTagText, serializeEditor,
  setCaretAtTextOffset,
} from "./promptSegments";

export { setCaretAtTextOffset } from "./promptSegments";

export interface SeedanceMaterial {
  type: string;
  url?: string;
}

export interface PromptTagEditorProps {
  nodeId: string;
  value: string;
  onChange: (text: string) => void;
  onDeleteTag?: (name: string) => void;
  placeholder?: string;
  isDark?: boolean;
  videoUrl?: string;
  seedanceMaterials?: readonly SeedanceMaterial[];
}

const REPORT_DELAY_MS = 50;
const MATERIAL_LABEL: Record<string, string> = { image: "图片", video: "视频", audio: "音频" };

export function PromptTagEditor(props: PromptTagEditorProps) {
  const { nodeId, value, placeholder, isDark, videoUrl, seedanceMaterials } = props;
  const editorRef = useRef<HTMLDivElement>(null);
  // The last text the editor produced itself; a value equal to it is not rebuilt.
  const producedRef = useRef<string | null>(null);
  const timerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  const composingRef = useRef(false);
  const latest = useRef(props);
  latest.current = props;
  const [focused, setFocused] = useState(false);
  const [menu, setMenu] = useState<{ offset: number; highlight: number } | null>(null);
  const mentions = seedanceMaterials ?? [];
  const mentionsOn = mentions.length > 0;

  // Measured once per frame, where the frame lays the content out anyway, rather than forcing
  // a layout of the whole prompt on every keystroke.
  const overflowFrameRef = useRef<number | null>(null);
  const markOverflow = useCallback(() => {
    if (overflowFrameRef.current !== null) return;
    overflowFrameRef.current = requestAnimationFrame(() => {
      overflowFrameRef.current = null;
      const el = editorRef.current;
      if (el) el.setAttribute("data-has-overflow", String(el.scrollHeight - el.clientHeight > 2));
    });
  }, []);

  const storeCaret = useCallback(() => {
    const el = editorRef.current;
    if (!el) return null;
    const offset = caretTextOffset(el);
    if (offset !== null) el.setAttribute("data-cursor-pos", String(offset));
    return offset;
  }, []);

  const report = useCallback((text: string) => {
    if (text !== latest.current.value) latest.current.onChange(text);
  }, []);

  const flush = useCallback(() => {
    if (timerRef.current === null) return;
    clearTimeout(timerRef.current);
    timerRef.current = null;
    if (producedRef.current !== null) report(producedRef.current);
  }, [report]);

  // Content that the editor writes itself: rebuilt at once, reported at once, caret placed.
  const replaceText = useCallback((text: string, caret: number) => {
    const el = editorRef.current;
    if (!el) return;
    if (timerRef.current !== null) clearTimeout(timerRef.current);
    timerRef.current = null;
    buildEditorContent(el, text, latest.current.videoUrl);
    producedRef.current = text;
    setCaretAtTextOffset(el, caret);
    el.setAttribute("data-cursor-pos", String(caret));
    markOverflow();
    report(text);
  }, [markOverflow, report]);

  useLayoutEffect(() => {
    const el = editorRef.current;
    if (!el || value === producedRef.current) return;
    if (timerRef.current !== null) clearTimeout(timerRef.current);
    timerRef.current = null;
    buildEditorContent(el, value, videoUrl);
    producedRef.current = value;
    markOverflow();
  }, [value, videoUrl, markOverflow]);

  // A new reference video changes the tooltips of the chips already shown.
  useEffect(() => {
    editorRef.current?.querySelectorAll<HTMLElement>("[data-chip=video]").forEach((chip) => {
      if (videoUrl) chip.title = videoUrl;
      else chip.removeAttribute("title");
    });
  }, [videoUrl]);

  useEffect(() => {
    const el = editorRef.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(markOverflow);
    observer.observe(el);
    return () => observer.disconnect();
  }, [markOverflow]);

  // Unmounting reports what is pending, as leaving the editor does.
  useEffect(() => () => {
    storeCaret();
    flush();
    if (overflowFrameRef.current !== null) cancelAnimationFrame(overflowFrameRef.current);
  }, [flush, storeCaret]);

  const handleInput = useCallback(() => {
    const el = editorRef.current;
    if (!el || composingRef.current) return;
    const text = serializeEditor(el);
    producedRef.current = text;
    const offset = storeCaret();
    markOverflow();
    if (timerRef.current !== null) clearTimeout(timerRef.current);
    timerRef.current = setTimeout(() => {
      timerRef.current = null;
      report(text);
    }, REPORT_DELAY_MS);
    if (latest.current.seedanceMaterials?.length && offset !== null && offset > 0 && text[offset - 1] === "@") {
      setMenu({ offset, highlight: 0 });
    } else {
      setMenu(null);
    }
  }, [markOverflow, report, storeCaret]);

  const deleteTag = useCallback((name: string) => {
    const el = editorRef.current;
    if (!el) return;
    const { text, at } = removeTagText(serializeEditor(el), name);
    if (at < 0) return;
    replaceText(text, at);
    latest.current.onDeleteTag?.(name);
  }, [replaceText]);

  const insertMention = useCallback((index: number) => {
    const el = editorRef.current;
    if (!el || !menu) return;
    const text = serializeEditor(el);
    const number = String(index + 1);
    setMenu(null);
    replaceText(text.slice(0, menu.offset) + number + text.slice(menu.offset), menu.offset + number.length);
  }, [menu, replaceText]);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    // Keys that pick a candidate of the input method are not the editor's.
    if (composingRef.current || e.nativeEvent.isComposing) return;
    if (menu && mentionsOn) {
      if (e.key === "Escape") {
        e.preventDefault();
        setMenu(null);
        return;
      }
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const step = e.key === "ArrowDown" ? 1 : mentions.length - 1;
        setMenu({ ...menu, highlight: (menu.highlight + step) % mentions.length });
        return;
      }
      if (e.key === "Enter") {
        e.preventDefault();
        insertMention(menu.highlight);
        return;
      }
    }
    if (e.key !== "Backspace" && e.key !== "Delete") return;
    const selection = window.getSelection();
    if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return;
    const { startContainer: node, startOffset: offset } = selection.getRangeAt(0);
    const chip: Node | null | undefined = e.key === "Backspace"
      ? (node.nodeType === 3 ? (offset === 0 ? node.previousSibling : null) : node.childNodes[offset - 1])
      : (node.nodeType === 3 ? (offset === (node.nodeValue?.length ?? 0) ? node.nextSibling : null) : node.childNodes[offset]);
    if (!isTagChip(chip)) return;
    e.preventDefault();
    deleteTag(chip.getAttribute(TAG_NAME_ATTR) ?? "");
  };

  // Pasted and dropped content enters as plain text only, never as markup.
  const insertPlainText = (text: string, at?: Range | null) => {
    const el = editorRef.current;
    const selection = window.getSelection();
    if (!el || !selection) return;
    const range = at ?? (selection.rangeCount > 0 ? selection.getRangeAt(0) : null);
    if (!range || !el.contains(range.commonAncestorContainer)) return;
    range.deleteContents();
    const node = document.createTextNode(text);
    range.insertNode(node);
    range.setStartAfter(node);
    range.collapse(true);
    selection.removeAllRanges();
    selection.addRange(range);
    handleInput();
  };

  const onPaste = (e: ClipboardEvent<HTMLDivElement>) => {
    e.preventDefault();
    insertPlainText(normalizePastedText(e.clipboardData.getData("text/plain")));
  };

  const onDrop = (e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    const text = e.dataTransfer.getData("text/plain");
    if (!text) return;
    const at = document.caretRangeFromPoint?.(e.clientX, e.clientY) ?? null;
    editorRef.current?.focus();
    insertPlainText(normalizePastedText(text), at);
  };

  const onClick = (e: MouseEvent<HTMLDivElement>) => {
    const remove = (e.target as Element).closest?.(`[${REMOVE_ATTR}]`);
    const chip = remove?.parentElement;
    if (chip && isTagChip(chip)) {
      e.preventDefault();
      deleteTag(chip.getAttribute(TAG_NAME_ATTR) ?? "");
      return;
    }
    storeCaret();
  };

  const showPlaceholder = !focused && value === "" && !!placeholder;
  return (
    <div className="relative h-full w-full">
      <div
        ref={editorRef}
        contentEditable
        suppressContentEditableWarning
        role="textbox"
        aria-multiline="true"
        data-node-type="gen-node"
        data-node-id={nodeId}
        // Inline so that typed blanks stay blanks wherever the style sheet is missing.
        style={{ whiteSpace: "pre-wrap" }}
        className={`h-full w-full overflow-y-auto whitespace-pre-wrap break-words outline-none text-sm leading-6 px-2 py-1 ${isDark ? "text-zinc-100" : "text-zinc-800"}`}
        onInput={handleInput}
        onCompositionStart={() => { composingRef.current = true; }}
        onCompositionEnd={() => {
          composingRef.current = false;
          handleInput();
        }}
        onKeyDown={onKeyDown}
        onKeyUp={storeCaret}
        onMouseDown={(e) => {
          if ((e.target as Element).closest?.(`[${REMOVE_ATTR}]`)) e.preventDefault();
        }}
        onClick={onClick}
        onPaste={onPaste}
        onDrop={onDrop}
        onFocus={() => setFocused(true)}
        onBlur={() => {
          setFocused(false);
          setMenu(null);
          storeCaret();
          flush();
        }}
      />
      {showPlaceholder && (
        <div className={`pointer-events-none absolute left-2 top-1 text-sm leading-6 ${isDark ? "text-zinc-500" : "text-zinc-400"}`}>{placeholder}</div>
      )}
      {menu && mentionsOn && (
        <ul
          role="listbox"
          data-testid="prompt-mention-menu"
          className={`absolute left-2 top-full z-50 mt-1 min-w-40 rounded border py-1 text-sm shadow-lg ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-200 bg-white text-zinc-800"}`}
        >
          {mentions.map((m, i) => (
            <li
              key={i}
              role="option"
              aria-selected={i === menu.highlight}
              data-mention-index={i}
              className={`flex cursor-pointer items-center gap-2 px-2 py-1 ${i === menu.highlight ? (isDark ? "bg-zinc-700" : "bg-zinc-100") : ""}`}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => insertMention(i)}
            >
              {m.type === "image" && m.url ? <img src={m.url} alt="" className="h-6 w-6 rounded object-cover" />
                : m.type === "audio" ? <Music size={16} /> : <Video size={16} />}
              <span className="flex-1">{`${MATERIAL_LABEL[m.type] ?? "图片"}${i + 1}`}</span>
              <span className="opacity-60">{`@${i + 1}`}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
