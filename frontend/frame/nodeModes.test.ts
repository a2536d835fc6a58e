import { act, renderHook } from "@testing-library/react";
import { expect, it } from "vitest";
import { dispatchFrameEvent } from "../editor/events";
import { useNodeModes } from "./nodeModes";
import { listenToFrameEvents } from "../editor/appStore";
import { createEditorStore } from "../editor/store";

it("keeps the crop-select node from the window event and the drawing doodle board", () => {
  const store = createEditorStore();
  const stop = listenToFrameEvents(store);
  const { result, unmount } = renderHook(() => useNodeModes(store));
  act(() => dispatchFrameEvent("cropSelectModeChange", "img-1"));
  expect(result.current.cropSelectNodeId).toBe("img-1");
  act(() => dispatchFrameEvent("cropSelectModeChange", null));
  expect(result.current.cropSelectNodeId).toBeNull();
  act(() => result.current.onDoodleDrawingChange("doodle-1"));
  expect(result.current.doodleDrawingNodeId).toBe("doodle-1");
  act(() => result.current.onDoodleDrawingChange(undefined));
  expect(result.current.doodleDrawingNodeId).toBeNull();
  unmount();
  stop();
  // A stopped listener no longer touches the store.
  dispatchFrameEvent("cropSelectModeChange", "img-2");
  expect(store.getState().cropSelectNodeId).toBeNull();
});
