import { expect, it } from "vitest";
import { dragFromState, stateFromDrag } from "./connectionDragSync";
import type { ConnectionDrag } from "./connections";
import { focusedEditableNodeId, forceIncludeIds, type ForceIncludeInput } from "./forceInclude";

const base: ForceIncludeInput = { nodes: [{ id: "a" }, { id: "b" }, { id: "c" }], dragNodeId: null, selectedIds: new Set(), resizingNodeId: null, focusedNodeId: null };

it.each<[string, Partial<ForceIncludeInput>, string[]]>([
  ["nothing going on", {}, []],
  ["a dragged node outside the selection comes alone", { dragNodeId: "a", selectedIds: new Set(["b", "c"]) }, ["a"]],
  ["a dragged selected node brings the whole selection", { dragNodeId: "a", selectedIds: new Set(["a", "c"]) }, ["a", "c"]],
  ["the resized and the focused node", { resizingNodeId: "b", focusedNodeId: "c" }, ["b", "c"]],
  ["generating nodes", { nodes: [{ id: "a", isGenerating: true }, { id: "b", isGenerating: false }] }, ["a"]],
])("force-include: %s", (_, over, expected) => {
  expect([...forceIncludeIds({ ...base, ...over })].sort()).toEqual(expected);
});

it("takes the focused node from text inputs, text areas and editable elements only", () => {
  document.body.innerHTML = `<div data-node-id="n"><input id="i"><textarea id="t"></textarea><div id="e" contenteditable="true"></div><button id="b"></button></div><input id="out">`;
  const el = (id: string) => document.getElementById(id);
  // jsdom does not derive isContentEditable from the attribute.
  Object.defineProperty(el("e"), "isContentEditable", { value: true });
  expect(["i", "t", "e", "b", "out"].map((id) => focusedEditableNodeId(el(id)))).toEqual(["n", "n", "n", null, null]);
  expect(focusedEditableNodeId(null)).toBeNull();
  document.body.innerHTML = "";
});

it.each<[string | null, string | null, string | null, ConnectionDrag | null]>([
  ["s", null, null, { kind: "source", nodeId: "s" }],
  [null, "t", "veo_start", { kind: "target", nodeId: "t", inputType: "veo_start" }],
  [null, "t", null, { kind: "target", nodeId: "t" }],
  [null, null, "oref", null],
])("drag state %s/%s/%s is the gesture %j", (source, target, inputType, drag) => {
  expect(dragFromState(source, target, inputType)).toEqual(drag);
  if (drag) expect(stateFromDrag(drag)).toEqual({ source, target, inputType });
});
