import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { useFrameDocument } from "../frame/useFrameDocument";
import { useFreshStore } from "../editor/test-support";
import { ADD_NODE_ENTRIES, DIRECTOR_MODE } from "../panels/addNodeMenu/entries";
import { CanvasPage } from "./CanvasPage";
import { CanvasWithAddMenu } from "./test-support-addMenu";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

function addNode(typeName: string) {
  fireEvent.click(screen.getByTestId("add-node"));
  const menu = screen.getByTestId("add-node-menu");
  fireEvent.click(within(menu).getByText(typeName));
}

function Framed() {
  return <CanvasWithAddMenu {...useFrameDocument(useFreshStore()).canvas} />;
}

const frame = (type: string) => document.querySelector<HTMLElement>(`.node-wrapper[data-node-type="${type}"]`)!;

it("offers the create menu's entries and adds nodes with their attributes and ports", () => {
  render(<Framed />);
  fireEvent.click(screen.getByTestId("add-node"));
  const labels = [...screen.getByTestId("add-node-menu").querySelectorAll("button")].map((o) => o.textContent);
  expect(labels).toEqual([...ADD_NODE_ENTRIES.filter((e) => e.type !== "inpaint-stitch"), DIRECTOR_MODE].map((e) => e.label));
  fireEvent.click(within(screen.getByTestId("add-node-menu")).getByText("图片"));
  const image = frame("input-image");
  expect(image).toHaveAttribute("data-node-id");
  expect(image.querySelector(".connector")).not.toBeNull();
  expect(image.querySelector(".input-point")).toBeNull(); // image inputs take no input
  expect(image.style.width).toBe("260px");
});

it("connects two nodes by dragging from an output to an input, then drags one and commits its position", async () => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  render(<Framed />);
  addNode("文字");
  addNode("绘画");
  const text = frame("text-node");
  const gen = frame("gen-image");
  fireEvent.mouseDown(text.querySelector(".connector")!, { button: 0, clientX: 10, clientY: 10 });
  fireEvent.mouseUp(gen.querySelector(".input-point")!, { button: 0 });
  const edges = document.querySelectorAll("[data-connection-id]");
  expect(edges).toHaveLength(1);
  expect(screen.getByTestId("node-count")).toHaveTextContent("2 个节点 · 1 条连线");

  const before = gen.style.transform;
  fireEvent.mouseDown(gen, { button: 0, clientX: 100, clientY: 100 });
  fireEvent.mouseMove(window, { clientX: 160, clientY: 130 });
  expect(document.body).toHaveClass("canvas-interacting");
  fireEvent.mouseUp(window, { clientX: 160, clientY: 130 });
  expect(document.body).not.toHaveClass("canvas-interacting");
  await act(async () => {});
  const [x, y] = (/translate3d\((-?[\d.]+)px, (-?[\d.]+)px/.exec(before) ?? []).slice(1).map(Number);
  expect(frame("gen-image").style.transform).toBe(`translate3d(${(x ?? 0) + 60}px, ${(y ?? 0) + 30}px, 0)`);
});

it("tells the frame when a pan starts and ends, once each", () => {
  const onPanningChange = vi.fn();
  function Panned() {
    return <CanvasPage {...useFrameDocument(useFreshStore()).canvas} onPanningChange={onPanningChange} />;
  }
  render(<Panned />);
  const canvas = document.getElementById("canvas-bg")!;
  fireEvent.mouseDown(canvas, { button: 0, clientX: 100, clientY: 100 });
  fireEvent.mouseMove(window, { clientX: 160, clientY: 130 });
  fireEvent.mouseMove(window, { clientX: 200, clientY: 150 });
  expect(onPanningChange.mock.calls).toEqual([[true]]);
  fireEvent.mouseUp(window, { clientX: 200, clientY: 150 });
  expect(onPanningChange.mock.calls).toEqual([[true], [false]]);
});
