import { act, renderHook } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { lightboxItemToShow, useLightboxState, type LightboxItem } from "./lightbox";

afterEach(() => vi.restoreAllMocks());

it.each<[string, LightboxItem | null, boolean, boolean, string | null]>([
  ["an open image", { type: "image", url: "blob:x" }, true, true, null],
  ["a closed lightbox", { type: "image", url: "blob:x" }, false, false, null],
  ["no item", null, true, false, null],
  ["an unknown type", { type: "pdf", url: "blob:x" }, true, false, "[Lightbox] Invalid or missing type:"],
  ["no address", { type: "video" }, true, false, "[Lightbox] No URL in lightboxItem:"],
])("%s", (_name, item, open, shown, warning) => {
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  expect(lightboxItemToShow(item, open) !== null).toBe(shown);
  if (warning) expect(warn).toHaveBeenCalledWith(warning, expect.anything());
  else expect(warn).not.toHaveBeenCalled();
});

it("closing clears the item, the open flag and the over-canvas mark", () => {
  const { result } = renderHook(() => useLightboxState());
  act(() => {
    result.current.setLightboxItem({ type: "image", url: "blob:a" });
    result.current.setLightboxOpen(true);
    result.current.setIsCanvasFullscreen(true);
  });
  act(() => result.current.closeLightbox());
  expect([result.current.lightboxItem, result.current.lightboxOpen, result.current.isCanvasFullscreen]).toEqual([null, false, false]);
});
