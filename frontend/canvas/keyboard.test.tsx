import { render, renderHook } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useCanvasKeyboard, useDocumentFileDrop, usePasteHandler, type CanvasKeyboardOptions } from "./keyboard";
import { matchCanvasAction, type KeyLike } from "./shortcuts";
import type { ConnectionRecord, NodeRecord } from "./types";

const key = (k: string, mods: Partial<KeyLike> = {}): KeyLike => ({ key: k, ctrlKey: false, metaKey: false, shiftKey: false, ...mods });

describe("shortcut table", () => {
  it.each<[string, KeyLike, string | undefined]>([
    ["Ctrl+z", key("z", { ctrlKey: true }), "undo"],
    ["Ctrl+Z with Caps Lock", key("Z", { ctrlKey: true }), "undo"],
    ["Cmd+z", key("z", { metaKey: true }), "undo"],
    ["Ctrl+Shift+Z as Linux delivers it", key("Z", { ctrlKey: true, shiftKey: true }), "redo"],
    ["Ctrl+y", key("y", { ctrlKey: true }), "redo"],
    ["Ctrl+Y with Caps Lock", key("Y", { ctrlKey: true }), "redo"],
    ["Ctrl+C with Caps Lock", key("C", { ctrlKey: true }), "copy"],
    ["Ctrl+V with Caps Lock", key("V", { ctrlKey: true }), "paste"],
    ["Ctrl+S", key("S", { ctrlKey: true }), "save"],
    ["Ctrl+Shift+S", key("S", { ctrlKey: true, shiftKey: true }), "quickSave"],
    ["Delete", key("Delete"), "delete"],
    ["Backspace", key("Backspace"), "delete"],
    ["old Del", key("Del"), "delete"],
    ["the Delete key code", { ...key("Unidentified"), code: "Delete" }, "delete"],
    ["a plain z", key("z"), undefined],
    ["Alt+z", key("z", { altKey: true }), undefined],
  ])("%s → %s", (_n, e, id) => expect(matchCanvasAction(e)?.id).toBe(id));
});

describe("keyboard hook", () => {
  afterEach(() => vi.restoreAllMocks());
  const node = (id: string, type = "gen-image"): NodeRecord => ({ id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: id });

  function mount(over: Partial<CanvasKeyboardOptions> = {}) {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const calls = { deleteNode: vi.fn(), deleteNodes: vi.fn(), deleteConnection: vi.fn(), appendNodes: vi.fn(), onUndo: vi.fn(), onRedo: vi.fn(), setSelection: vi.fn() };
    const hook = renderHook(() => {
      const useValueRef = <T,>(v: T) => useRef(v);
      return useCanvasKeyboard({
        nodesRef: useValueRef<NodeRecord[]>([node("a"), node("b"), node("img", "input-image")]),
        connectionsRef: useValueRef<ConnectionRecord[]>([{ id: "ab", from: "a", to: "b" }]),
        selectedNodeIdRef: useValueRef<string | null>("a"),
        selectedNodeIdsRef: useValueRef<ReadonlySet<string>>(new Set(["a", "b"])),
        selectedConnectionIdRef: useValueRef<string | null>(null),
        pointerRef: useValueRef({ x: 500, y: 500 }),
        setSelectedConnectionId: vi.fn(),
        ...calls,
        ...over,
      });
    });
    return { ...calls, clipboard: hook.result };
  }
  const press = (k: string, mods: Partial<KeyboardEventInit> = {}, target: EventTarget = window) =>
    target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...mods }));

  it("undoes with Caps Lock on and redoes with Ctrl+Shift+Z", () => {
    const m = mount();
    press("Z", { ctrlKey: true });
    press("Z", { ctrlKey: true, shiftKey: true });
    expect(m.onUndo).toHaveBeenCalledTimes(1);
    expect(m.onRedo).toHaveBeenCalledTimes(1);
  });

  it("copies the selection with its inner connection and pastes a connected pair at the pointer", () => {
    const m = mount();
    press("C", { ctrlKey: true });
    expect(m.clipboard.current.current?.nodes.map((n) => n.id)).toEqual(["a", "b"]);
    press("v", { ctrlKey: true });
    const [nodes, connections] = m.appendNodes.mock.calls[0] as [NodeRecord[], ConnectionRecord[]];
    expect(nodes).toHaveLength(2);
    expect(connections).toEqual([expect.objectContaining({ from: nodes[0]?.id, to: nodes[1]?.id })]);
    expect(m.setSelection).toHaveBeenCalledWith(null, new Set(nodes.map((n) => n.id)));
  });

  it("inside a text field without selected text copies nothing", () => {
    const m = mount();
    const { container } = render(<input defaultValue="hello" />);
    const input = container.querySelector("input")!;
    input.focus();
    input.setSelectionRange(2, 2);
    const ev = new KeyboardEvent("keydown", { key: "c", ctrlKey: true, bubbles: true, cancelable: true });
    input.dispatchEvent(ev);
    expect(ev.defaultPrevented).toBe(true);
    expect(m.clipboard.current.current).toBeNull();
    press("z", { ctrlKey: true }, input);
    expect(m.onUndo).not.toHaveBeenCalled();
  });

  it("Delete with a selected connection removes only the connection", () => {
    const m = mount({ selectedConnectionIdRef: { current: "ab" } });
    press("Delete");
    expect(m.deleteConnection).toHaveBeenCalledWith("ab");
    expect(m.deleteNode).not.toHaveBeenCalled();
    const n = mount({ selectedNodeIdRef: { current: null } });
    press("Backspace");
    expect(n.deleteNodes).toHaveBeenCalledWith(new Set(["a", "b"]));
  });

  it("leaves Ctrl+V to the system paste when an image input is selected", () => {
    const m = mount({ selectedNodeIdRef: { current: "img" } });
    press("c", { ctrlKey: true });
    press("v", { ctrlKey: true });
    expect(m.appendNodes).not.toHaveBeenCalled();
  });
});

describe("system clipboard and page drops", () => {
  afterEach(() => vi.restoreAllMocks());
  const png = new File(["png"], "shot.png", { type: "image/png" });
  const paste = (files: File[]) => {
    const ev = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(ev, "clipboardData", { value: { files, items: [] } });
    window.dispatchEvent(ev);
    return ev;
  };

  function mountPaste(selected: string | null, old: Partial<NodeRecord> = {}) {
    let nodes: NodeRecord[] = [{ id: "img", type: "input-image", x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: "图片", ...old }];
    const onFilesPasted = vi.fn();
    const cacheFile = vi.fn(async (id: string) => `local_clip_${id}_1`);
    renderHook(() =>
      usePasteHandler({
        selectedNodeIdRef: useRef(selected),
        nodesRef: { current: nodes },
        updateNode: (id, patch) => (nodes = nodes.map((n) => (n.id === id ? patch(n) : n))),
        onFilesPasted,
        cacheFile,
      }),
    );
    return { onFilesPasted, cacheFile, node: () => nodes[0]! };
  }

  it("fills the selected image input and records the stored asset; with nothing selected the files make nodes", async () => {
    const m = mountPaste("img");
    expect(paste([png]).defaultPrevented).toBe(true);
    expect(m.node().content).toMatch(/^blob:/);
    expect(m.cacheFile).toHaveBeenCalledWith("img", png);
    await vi.waitFor(() => expect(m.node()).toMatchObject({ _contentAssetId: "local_clip_img_1", settings: { _assetId: "local_clip_img_1" } }));
    expect(m.onFilesPasted).not.toHaveBeenCalled();

    const free = mountPaste(null);
    paste([png]);
    expect(free.onFilesPasted).toHaveBeenCalledWith([png]);
    expect(free.cacheFile).not.toHaveBeenCalled();
  });

  it("a pasted picture takes nothing of the old one: grade, size, user box and asset ids go, the kind follows the file", () => {
    const m = mountPaste("img", {
      content: "data:video/mp4;base64,AAAA",
      _contentAssetId: "local_old",
      settings: { mediaType: "video", colorAdjust: { brightness: 10 }, colorAdjustOriginal: "data:image/png;base64,old", colorAdjustHideCompare: true, imageSize: "10×10", hasCustomSize: true, _assetId: "local_old", colorAdjustDraft: { brightness: 5 } },
    });
    paste([png]);
    const n = m.node();
    expect(n._contentAssetId).toBeUndefined();
    expect(n.settings).toEqual({ mediaType: "image", colorAdjustDraft: { brightness: 5 }, _blobUrl: n.content, _originalFile: png });
  });

  it("copied image inputs with content references are resolved before the copies are placed", async () => {
    let resolve!: () => void;
    const warmContents = vi.fn(() => new Promise<void>((r) => (resolve = r)));
    const appendNodes = vi.fn();
    vi.spyOn(console, "log").mockImplementation(() => {});
    const ref: NodeRecord = { id: "r", type: "input-image", x: 0, y: 0, width: 10, height: 10, content: "content_ref:abc", prompt: "", settings: {}, nodeName: "r" };
    renderHook(() =>
      useCanvasKeyboard({
        nodesRef: useRef([ref]), connectionsRef: useRef<ConnectionRecord[]>([]), selectedNodeIdRef: useRef<string | null>(null),
        selectedNodeIdsRef: useRef<ReadonlySet<string>>(new Set(["r"])), selectedConnectionIdRef: useRef<string | null>(null), pointerRef: useRef({ x: 0, y: 0 }),
        deleteNode: vi.fn(), deleteNodes: vi.fn(), deleteConnection: vi.fn(), setSelection: vi.fn(), setSelectedConnectionId: vi.fn(), appendNodes,
        onUndo: vi.fn(), onRedo: vi.fn(), warmContents,
      }),
    );
    for (const k of ["c", "v"]) window.dispatchEvent(new KeyboardEvent("keydown", { key: k, ctrlKey: true, bubbles: true, cancelable: true }));
    expect(warmContents).toHaveBeenCalledWith(["content_ref:abc"]);
    expect(appendNodes).not.toHaveBeenCalled();
    resolve();
    await vi.waitFor(() => expect(appendNodes).toHaveBeenCalledTimes(1));
  });

  it.each<[string, (ev: Event) => void, boolean]>([
    ["files dropped beside the canvas", () => {}, true],
    ["a drop the canvas already took", (ev) => ev.preventDefault(), false],
    ["a history card", (ev) => Object.assign((ev as unknown as { dataTransfer: { getData(): string } }).dataTransfer, { getData: () => '{"type":"history-item"}' }), false],
  ])("%s", (_name, prepare, handled) => {
    const onFileDrop = vi.fn();
    renderHook(() => useDocumentFileDrop(onFileDrop));
    const ev = new MouseEvent("drop", { bubbles: true, cancelable: true, clientX: 7, clientY: 9 });
    Object.defineProperty(ev, "dataTransfer", { value: { files: [png], getData: () => "" } });
    document.body.addEventListener("drop", prepare, { once: true });
    document.body.dispatchEvent(ev);
    if (handled) expect(onFileDrop).toHaveBeenCalledWith([png], { x: 7, y: 9 });
    else expect(onFileDrop).not.toHaveBeenCalled();
  });
});
