import { act, renderHook } from "@testing-library/react";
import { createElement, type ReactNode } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { EditorStoreContext } from "../editor/context";
import { createEditorStore } from "../editor/store";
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

it("closing hides the viewer at once and clears the item 300 ms later unless it opens again", () => {
  vi.useFakeTimers();
  try {
    const store = createEditorStore();
    const wrapper = ({ children }: { children: ReactNode }) => createElement(EditorStoreContext.Provider, { value: store }, children);
    const { result } = renderHook(() => useLightboxState(), { wrapper });
    act(() => {
      result.current.openLightbox({ type: "image", url: "blob:a" });
      result.current.setIsCanvasFullscreen(true);
    });
    act(() => result.current.closeLightbox());
    expect([result.current.lightboxItem?.url, result.current.lightboxOpen, result.current.isCanvasFullscreen]).toEqual(["blob:a", false, false]);
    act(() => vi.advanceTimersByTime(300));
    expect(result.current.lightboxItem).toBeNull();
    act(() => result.current.openLightbox({ type: "image", url: "blob:b" }));
    act(() => result.current.closeLightbox());
    act(() => result.current.openLightbox({ type: "image", url: "blob:c" }));
    act(() => vi.advanceTimersByTime(300));
    expect([result.current.lightboxItem?.url, result.current.lightboxOpen]).toEqual(["blob:c", true]);
  } finally {
    vi.useRealTimers();
  }
});
