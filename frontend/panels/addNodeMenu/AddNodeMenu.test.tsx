import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { AddNodeMenuState } from "../../canvas/contextMenuState";
import type { NodeRecord } from "../../canvas/types";
import AddNodeMenu, { AUTO_CLOSE_MS, SUBMENU_CLOSE_MS } from "./AddNodeMenu";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const audio: NodeRecord = { id: "a", type: "input-image", x: 0, y: 0, width: 260, height: 260, content: "data:audio/mpeg;base64,AA", prompt: "", settings: {}, nodeName: "" };

function open(menu: Partial<AddNodeMenuState> = {}) {
  const addNode = vi.fn();
  const setContextMenu = vi.fn();
  render(<AddNodeMenu contextMenu={{ visible: true, x: 100, y: 100, worldX: 40, worldY: 60, ...menu }} setContextMenu={setContextMenu} isDark addNode={addNode} nodes={[audio]} />);
  return { addNode, setContextMenu, menu: screen.getByTestId("add-node-menu") };
}

it("a choice from a connection menu creates the node fed by the source, then hides the menu", () => {
  const { addNode, setContextMenu, menu } = open({ sourceNodeId: "a" });
  expect([...menu.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["音乐", "Comfy UI", "保存"]);
  fireEvent.click(within(menu).getByText("保存"));
  expect(addNode).toHaveBeenCalledWith({ type: "local-save", x: 40, y: 60, sourceNodeId: "a" });
  expect(setContextMenu).toHaveBeenCalledWith(expect.objectContaining({ visible: false }));
});

it("a submenu opens on hover and closes 300 ms after the pointer leaves it", () => {
  const { addNode, menu } = open();
  fireEvent.mouseEnter(within(menu).getByText("Comfy UI").closest("button")!);
  const sub = screen.getByTestId("add-node-submenu");
  fireEvent.mouseLeave(sub);
  act(() => vi.advanceTimersByTime(SUBMENU_CLOSE_MS - 10));
  fireEvent.mouseEnter(sub);
  act(() => vi.advanceTimersByTime(50));
  fireEvent.click(within(screen.getByTestId("add-node-submenu")).getByText("RH 应用"));
  expect(addNode).toHaveBeenCalledWith({ type: "rh-app", x: 40, y: 60 });
  fireEvent.mouseEnter(within(menu).getByText("导演模式").closest("button")!);
  fireEvent.mouseLeave(screen.getByTestId("add-node-submenu"));
  act(() => vi.advanceTimersByTime(SUBMENU_CLOSE_MS));
  expect(screen.queryByTestId("add-node-submenu")).toBeNull();
});

it("a pointer that stays outside for 1500 ms closes it; coming back cancels that", () => {
  const { setContextMenu, menu } = open();
  fireEvent.mouseMove(document.body);
  act(() => vi.advanceTimersByTime(AUTO_CLOSE_MS - 100));
  fireEvent.mouseMove(menu);
  act(() => vi.advanceTimersByTime(AUTO_CLOSE_MS));
  expect(setContextMenu).not.toHaveBeenCalled();
  fireEvent.mouseMove(document.body);
  act(() => vi.advanceTimersByTime(AUTO_CLOSE_MS));
  expect(setContextMenu).toHaveBeenCalledWith(expect.objectContaining({ visible: false }));
});
