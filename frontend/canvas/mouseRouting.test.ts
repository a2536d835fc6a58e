import { describe, expect, it } from "vitest";
import { canvasClassName, canvasTouchAction, routeMouseDown, type MouseDownFacts } from "./mouseRouting";

describe("mouse-down routing", () => {
  const canvasEl = document.createElement("div");
  const node = document.createElement("div");
  node.className = "node-wrapper";
  const inNode = document.createElement("span");
  node.appendChild(inNode);
  const facts = (over: Partial<MouseDownFacts>): MouseDownFacts => ({
    tool: "select", button: 0, onCanvasElement: true, target: canvasEl, fromPen: false, now: 10_000, lastPenDownAt: 0, ...over,
  });

  it.each<[string, Partial<MouseDownFacts>, string]>([
    ["select tool goes to the canvas", {}, "canvas"],
    ["a mouse press 200 ms after a pen press in the doodle tool is ignored", { tool: "doodle", lastPenDownAt: 9_800 }, "ignore"],
    ["the pen's own press is not", { tool: "doodle", lastPenDownAt: 10_000, fromPen: true }, "tool"],
    ["500 ms after the pen the mouse draws again", { tool: "doodle", lastPenDownAt: 9_500 }, "tool"],
    ["a right press in the doodle tool goes to the canvas", { tool: "doodle", button: 2 }, "canvas"],
    ["doodle on a node goes to the canvas", { tool: "doodle", onCanvasElement: false, target: inNode }, "canvas"],
    ["text tool on the canvas element draws a box", { tool: "text-create" }, "tool"],
    ["text tool elsewhere does nothing", { tool: "text-create", onCanvasElement: false, target: inNode }, "ignore"],
    ["the pen guard belongs to the doodle tool", { lastPenDownAt: 9_900 }, "canvas"],
  ])("%s", (_, over, route) => expect(routeMouseDown(facts(over))).toBe(route));
});

it.each([
  [{ zoom: 0.12 }, "canvas-custom-cursor zoom-tiny"],
  [{ zoom: 0.13, panning: true }, "canvas-custom-cursor canvas-panning"],
  [{ tool: "doodle", doodleBrush: true }, "canvas-custom-cursor canvas-doodle-cursor"],
  [{ tool: "doodle", doodleBrush: false, nodeDragging: true }, "canvas-custom-cursor canvas-node-dragging"],
  [{ tool: "text-create", textDragging: true }, "canvas-custom-cursor canvas-text-dragging canvas-text-create-cursor"],
])("canvas classes for %j", (over, expected) => {
  expect(canvasClassName({ panning: false, nodeDragging: false, textDragging: false, tool: "select", doodleBrush: false, zoom: 1, ...over })).toBe(expected);
});

it("touch gestures are the canvas's own only in the doodle tool", () => {
  expect([canvasTouchAction("doodle"), canvasTouchAction("select")]).toEqual(["none", "auto"]);
});
