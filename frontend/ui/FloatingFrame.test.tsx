import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, expect, it, vi } from "vitest";
import { FloatingFrame } from "./FloatingFrame";

const KEY = "testFloatBounds";
const setup = (onHeaderClick = vi.fn()) => {
  const onBoundsChange = vi.fn();
  render(
    <FloatingFrame
      storageKey={KEY}
      defaultBounds={() => ({ x: 56, y: 72, w: 280, h: 400 })}
      minWidth={240}
      maxWidth={560}
      minHeight={320}
      maxHeight={(win) => win.height * 0.88}
      header={<div data-testid="header-area" onClick={onHeaderClick}><button type="button">tab</button></div>}
      onBoundsChange={onBoundsChange}
      testId="frame"
    >
      body
    </FloatingFrame>,
  );
  return { onBoundsChange, frame: screen.getByTestId("frame"), grip: screen.getByTitle("拖拽移动") };
};

beforeEach(() => {
  window.localStorage.clear();
  Object.assign(window, { innerWidth: 1000, innerHeight: 800 });
});

it("follows a drag by the header grip, stops at the right edge and stores the place on release", () => {
  const { frame, grip, onBoundsChange } = setup();
  fireEvent.mouseDown(grip, { button: 0, clientX: 60, clientY: 80 });
  fireEvent.mouseMove(window, { clientX: 5060, clientY: 90 });
  expect(frame.style.left).toBe("720px");
  fireEvent.mouseUp(window);
  expect(JSON.parse(window.localStorage.getItem(KEY)!)).toEqual({ x: 720, y: 82, w: 280, h: 400 });
  expect(onBoundsChange).toHaveBeenCalledWith({ x: 720, y: 82, w: 280, h: 400 });
});

it("treats a press that moves 5 px or less as a click, and swallows the click that ends a drag unless it is on a button", () => {
  const onHeaderClick = vi.fn();
  const { frame, grip } = setup(onHeaderClick);
  fireEvent.mouseDown(grip, { button: 0, clientX: 60, clientY: 80 });
  fireEvent.mouseMove(window, { clientX: 65, clientY: 85 });
  fireEvent.mouseUp(window);
  expect(frame.style.left).toBe("56px");
  expect(window.localStorage.getItem(KEY)).toBeNull();

  fireEvent.mouseDown(grip, { button: 0, clientX: 60, clientY: 80 });
  fireEvent.mouseMove(window, { clientX: 90, clientY: 80 });
  fireEvent.mouseUp(window);
  fireEvent.click(screen.getByTestId("header-area"));
  expect(onHeaderClick).not.toHaveBeenCalled();

  fireEvent.mouseDown(grip, { button: 0, clientX: 60, clientY: 80 });
  fireEvent.mouseMove(window, { clientX: 90, clientY: 80 });
  fireEvent.mouseUp(window);
  fireEvent.click(screen.getByText("tab"));
  expect(onHeaderClick).toHaveBeenCalledTimes(1);
});

it("resizes by the corner within the limits and starts from stored bounds", () => {
  window.localStorage.setItem(KEY, JSON.stringify({ x: -20, y: 10, w: 900, h: 100 }));
  const { frame } = setup();
  expect([frame.style.left, frame.style.top, frame.style.width, frame.style.height]).toEqual(["0px", "10px", "560px", "320px"]);
  fireEvent.mouseDown(screen.getByTitle("拖拽缩放"), { button: 0, clientX: 0, clientY: 0 });
  fireEvent.mouseMove(window, { clientX: -100, clientY: 1000 });
  fireEvent.mouseUp(window);
  expect(JSON.parse(window.localStorage.getItem(KEY)!)).toEqual({ x: 0, y: 10, w: 460, h: 704 });
});
