import { fireEvent } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { registerNodePress, startHoldToDrag } from "./holdToDrag";

let presses: Array<{ nodeId: string; button: number; clientX: number; clientY: number; ctrlKey: boolean; altKey: boolean; target: unknown }>;
let disabled: Set<string>;
let unregister: () => void;
let wrapper: HTMLElement;
let field: HTMLTextAreaElement;

beforeEach(() => {
  vi.useFakeTimers();
  presses = [];
  disabled = new Set();
  unregister = registerNodePress({
    press: (e, nodeId) => presses.push({ nodeId, button: e.button, clientX: e.clientX, clientY: e.clientY, ctrlKey: e.ctrlKey, altKey: e.altKey, target: e.target }),
    isDragDisabled: (id) => disabled.has(id),
  });
  wrapper = document.createElement("div");
  wrapper.className = "node-wrapper";
  field = document.createElement("textarea");
  field.value = "some text";
  wrapper.append(field);
  document.body.append(wrapper);
});
afterEach(() => {
  unregister();
  wrapper.remove();
  vi.useRealTimers();
});

function hold(opts: MouseEventInit = {}, type = "gen-image", on: Element = field) {
  on.addEventListener("mousedown", (e) => startHoldToDrag(e as MouseEvent, "n", type), { once: true });
  on.dispatchEvent(new MouseEvent("mousedown", { button: 0, clientX: 100, clientY: 100, bubbles: true, ...opts }));
}

describe("hold-to-drag", () => {
  it.each<[string, () => void, number, boolean]>([
    ["a still hold of 300 ms", () => hold(), 300, true],
    ["299 ms", () => hold(), 299, false],
    ["a text node at 300 ms", () => hold({}, "text-node"), 300, false],
    ["a text node at 380 ms", () => hold({}, "text-node"), 380, true],
    ["a move of 8 px in all", () => { hold(); fireEvent.mouseMove(window, { clientX: 105, clientY: 97 }); }, 300, true],
    ["a move of 9 px in all", () => { hold(); fireEvent.mouseMove(window, { clientX: 105, clientY: 96 }); }, 300, false],
    ["a release", () => { hold(); fireEvent.mouseUp(window); }, 300, false],
    ["Shift held", () => hold({ shiftKey: true }), 300, false],
    ["the right button", () => hold({ button: 2 }), 300, false],
    ["a press outside any field", () => hold({}, "gen-image", wrapper), 300, false],
    ["a node whose dragging is off", () => { disabled.add("n"); hold(); }, 300, false],
    ["text selected in the field meanwhile", () => { hold(); field.setSelectionRange(0, 4); }, 300, false],
  ])("%s", (_name, run, wait, drags) => {
    run();
    vi.advanceTimersByTime(wait);
    expect(presses.length).toBe(drags ? 1 : 0);
  });

  it("presses the node frame at the press point with the original modifiers, Shift aside", () => {
    hold({ ctrlKey: true, altKey: true });
    vi.advanceTimersByTime(300);
    expect(presses).toEqual([{ nodeId: "n", button: 0, clientX: 100, clientY: 100, ctrlKey: true, altKey: true, target: wrapper }]);
  });

  it("a canvas that went away cancels a running hold", () => {
    hold();
    unregister();
    vi.advanceTimersByTime(300);
    expect(presses).toHaveLength(0);
  });
});
