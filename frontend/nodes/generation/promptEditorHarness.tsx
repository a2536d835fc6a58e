// Mounts the prompt editor alone in a page, with a parent that keeps the value, for the suites
// that drive it in real engines and for its benchmark.
import { createRoot, type Root } from "react-dom/client";
import { flushSync } from "react-dom";
import { PromptTagEditor, type PromptTagEditorProps } from "./PromptTagEditor";
import { buildEditorContent, caretTextOffset, serializeEditor, setCaretAtTextOffset } from "./promptSegments";

type Options = Partial<Omit<PromptTagEditorProps, "onChange" | "onDeleteTag">>;

export interface PromptEditorHarness {
  mount(options?: Options): HTMLElement;
  /** A value from outside, as another part of the app writes it. */
  setValue(value: string): void;
  unmount(): void;
  editor(): HTMLElement;
  state(): { value: string; changes: string[]; deleted: string[]; text: string; cursorPos: string | null; caret: number | null; menu: string[]; highlighted: number };
  setCaret(offset: number): void;
  /** The editor's chips in an element of the caller's, without the editor's handlers. */
  fillChips(element: HTMLElement, value: string, caret: number): void;
}

let root: Root | null = null;
let host: HTMLElement | null = null;
let props: PromptTagEditorProps | null = null;
const changes: string[] = [];
const deleted: string[] = [];

function render() {
  if (root && props) {
    const current = props;
    flushSync(() => root!.render(<PromptTagEditor {...current} />));
  }
}

function editorElement(): HTMLElement {
  const el = host?.querySelector<HTMLElement>('[data-node-type="gen-node"]');
  if (!el) throw new Error("the prompt editor is not mounted");
  return el;
}

export const promptEditorHarness: PromptEditorHarness = {
  mount(options = {}) {
    promptEditorHarness.unmount();
    changes.length = 0;
    deleted.length = 0;
    host = document.createElement("div");
    host.setAttribute("data-testid", "prompt-editor-host");
    host.style.cssText = "position:fixed;left:40px;top:40px;width:480px;height:220px;z-index:100000;background:#fff;color:#000";
    // The box a node body gives the editor, where the page has no style sheet of the app.
    const style = document.createElement("style");
    style.textContent = "[data-testid=prompt-editor-host]>div>div{position:relative;height:100%}[data-testid=prompt-editor-host] [data-node-type=gen-node]{height:100%;overflow-y:auto}";
    host.append(style);
    document.body.append(host);
    const mountPoint = document.createElement("div");
    mountPoint.style.height = "100%";
    host.append(mountPoint);
    root = createRoot(mountPoint);
    props = {
      nodeId: "n1", value: "", placeholder: "输入提示词", ...options,
      onChange: (text) => {
        changes.push(text);
        if (props) props = { ...props, value: text };
        render();
      },
      onDeleteTag: (name) => deleted.push(name),
    };
    render();
    return editorElement();
  },
  setValue(value) {
    if (props) props = { ...props, value };
    render();
  },
  unmount() {
    root?.unmount();
    host?.remove();
    root = null;
    host = null;
    props = null;
  },
  editor: editorElement,
  state() {
    const el = editorElement();
    const items = [...(host?.querySelectorAll<HTMLElement>("[data-mention-index]") ?? [])];
    return {
      value: props?.value ?? "", changes: [...changes], deleted: [...deleted], text: serializeEditor(el),
      cursorPos: el.getAttribute("data-cursor-pos"), caret: caretTextOffset(el),
      menu: items.map((i) => i.textContent ?? ""), highlighted: items.findIndex((i) => i.getAttribute("aria-selected") === "true"),
    };
  },
  fillChips(element, value, caret) {
    buildEditorContent(element, value);
    element.focus();
    setCaretAtTextOffset(element, caret);
  },
  setCaret(offset) {
    const el = editorElement();
    el.focus();
    setCaretAtTextOffset(el, offset);
  },
};
