import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { EditorStoreContext } from "../../editor/context";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { useNode } from "../../editor/useNode";
import { CameraMovementNode } from "./CameraMovementNode";
import { tagInsertPosition } from "./promptTarget";

const node = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 340, height: 480, content: "", prompt: "", nodeName: id, settings: {}, ...extra,
});
const link = (from: string, to: string): ConnectionRecord => ({ id: `${from}-${to}`, from, to });

function Live({ id }: { id: string }) {
  const { node: n } = useNode(id);
  return n ? <CameraMovementNode node={n} isDark /> : null;
}

function mount(nodes: NodeRecord[], connections: ConnectionRecord[]): EditorStore {
  const store = createEditorStore({ storage: null });
  store.getState().setNodes(nodes);
  store.getState().setConnections(connections);
  render(<EditorStoreContext.Provider value={store}><Live id="cam" /></EditorStoreContext.Provider>);
  return store;
}

const click = (id: string) => fireEvent.click(screen.getAllByRole("button").find((b) => b.dataset.presetId === id)!);
const get = (store: EditorStore, id: string) => store.getState().nodes.find((n) => n.id === id)!;

afterEach(() => document.body.querySelectorAll("[data-node-type]").forEach((e) => e.remove()));

describe("camera-movement node", () => {
  it("tags an empty prompt with 推 then 向上 and writes both prompts as content", () => {
    const store = mount([node("cam", "camera-movement"), node("g", "gen-video")], [link("cam", "g")]);
    click("dolly-in");
    click("up");
    expect(get(store, "g").prompt).toBe("【机位运动：推】 【运动方向：向上】");
    expect(get(store, "cam").settings.movementConfig).toMatchObject({ movementId: ["dolly-in"], directionId: ["up"] });
    expect(get(store, "cam").content).toBe("dolly in, camera moving closer to subject, dynamic push-in, boom up, ascending");
    expect(screen.getByTestId("movement-content").textContent).toBe(get(store, "cam").content);
    click("dolly-in");
    expect(get(store, "g").prompt).toBe("【运动方向：向上】");
    expect(get(store, "cam").settings.movementConfig).toMatchObject({ movementId: null, directionId: ["up"] });
  });

  it("un-chooses a preset whose tag is deleted from the prompt, keeping the rest", () => {
    const store = mount([node("cam", "camera-movement"), node("g", "gen-image", { prompt: "a cat" })], [link("cam", "g")]);
    click("up");
    click("left");
    expect(get(store, "g").prompt).toBe("a cat 【运动方向：向上】 【运动方向：向左】");
    act(() => store.getState().updateNode("g", { prompt: "a cat 【运动方向：向左】" }));
    expect(get(store, "cam").settings.movementConfig).toMatchObject({ directionId: ["left"] });
    expect(get(store, "cam").content).toBe("sliding left");
  });

  it("takes only the first outgoing connection, and still records choices without a target", () => {
    const store = mount([node("cam", "camera-movement"), node("p", "preview"), node("g", "gen-image", { prompt: "x" })], [link("cam", "p"), link("cam", "g")]);
    click("static");
    expect(get(store, "g").prompt).toBe("x");
    expect(get(store, "cam").content).toBe("stable static shot, no camera movement, fixed frame");
  });

  it("toggles off a single stored id of older data and removes its tag", () => {
    const cam = node("cam", "camera-movement", { settings: { movementConfig: { angleId: "pov" } } });
    const store = mount([cam, node("g", "gen-video", { prompt: "walk  【机位角度：POV】 on" })], [link("cam", "g")]);
    click("pov");
    expect(get(store, "g").prompt).toBe("walk on");
    expect(get(store, "cam").settings.movementConfig).toMatchObject({ angleId: null });
  });

  it("inserts at the editor's remembered caret, reads its unreported text and moves the caret past the tag", () => {
    const editor = document.createElement("div");
    Object.assign(editor.dataset, { nodeType: "gen-node", nodeId: "g", cursorPos: "2" });
    editor.setAttribute("contenteditable", "true");
    editor.textContent = "a cat runs";
    document.body.append(editor);
    const store = mount([node("cam", "camera-movement"), node("g", "gen-video", { prompt: "a cat" })], [link("cam", "g")]);
    click("follow");
    expect(get(store, "g").prompt).toBe("a 【机位运动：跟】 cat runs");
    expect(editor.dataset.cursorPos).toBe("11");
  });
});

describe("tag insert position", () => {
  function editorWith(text: string, cursorPos: string | null): HTMLElement {
    const el = document.createElement("div");
    el.setAttribute("contenteditable", "true");
    el.setAttribute("data-node-type", "gen-node");
    el.tabIndex = 0;
    el.textContent = text;
    if (cursorPos !== null) el.setAttribute("data-cursor-pos", cursorPos);
    document.body.append(el);
    return el;
  }

  it.each<[string, string | null, boolean, number]>([
    ["a remembered caret", "3", false, 3],
    ["a remembered caret at the start", "0", true, 0],
    ["a caret beyond the text, focused: the selection end", "99", true, 6],
    ["no caret, focused: the selection end", null, true, 6],
    ["a caret that is no number, not focused: the end", "x", false, 10],
    ["no caret, not focused: the end", null, false, 10],
  ])("%s", (_what, cursorPos, focused, at) => {
    const el = editorWith("abcdefghij", cursorPos);
    if (focused) {
      el.focus();
      const range = document.createRange();
      range.setStart(el.firstChild!, 2);
      range.setEnd(el.firstChild!, 6);
      document.getSelection()!.removeAllRanges();
      document.getSelection()!.addRange(range);
    }
    expect(tagInsertPosition(el, "abcdefghij")).toBe(at);
  });

  it("puts the tag at the end when no editor is on screen", () => {
    expect(tagInsertPosition(null, "abc")).toBe(3);
  });
});
