import { act, renderHook } from "@testing-library/react";
import { expect, it } from "vitest";
import { dispatchFrameEvent } from "./events";
import { useNodeModes } from "./nodeModes";

it("keeps the crop-select node from the window event and the drawing doodle board", () => {
  const { result, unmount } = renderHook(() => useNodeModes());
  act(() => dispatchFrameEvent("cropSelectModeChange", "img-1"));
  expect(result.current.cropSelectNodeId).toBe("img-1");
  act(() => dispatchFrameEvent("cropSelectModeChange", null));
  expect(result.current.cropSelectNodeId).toBeNull();
  act(() => result.current.onDoodleDrawingChange("doodle-1"));
  expect(result.current.doodleDrawingNodeId).toBe("doodle-1");
  act(() => result.current.onDoodleDrawingChange(undefined));
  expect(result.current.doodleDrawingNodeId).toBeNull();
  unmount();
  // A stopped listener no longer touches the unmounted hook.
  dispatchFrameEvent("cropSelectModeChange", "img-2");
});
