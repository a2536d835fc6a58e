import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { EditorStoreContext } from "../editor/context";
import { createEditorStore } from "../editor/store";
import { LIGHTBOX_CLEAR_MS, useCanvasMenus, useModalFlags } from "./canvasMenus";

afterEach(() => vi.useRealTimers());

const inStore = () => {
  const store = createEditorStore();
  return { store, wrapper: ({ children }: { children: ReactNode }) => <EditorStoreContext.Provider value={store}>{children}</EditorStoreContext.Provider> };
};

it("closeAllMenus hides all six menus, the add-node menu included", () => {
  const { wrapper } = inStore();
  const { result } = renderHook(() => useCanvasMenus(), { wrapper });
  act(() => {
    result.current.setContextMenu({ visible: true, x: 1, y: 2, worldX: 3, worldY: 4 });
    result.current.setSelectionContextMenu({ visible: true, x: 1, y: 1 });
    result.current.setFrameContextMenu({ visible: true, x: 1, y: 1, nodeId: "v", frame: { url: "blob:f", time: 1 } });
  });
  act(() => result.current.closeAllMenus());
  const m = result.current;
  expect([m.contextMenu, m.selectionContextMenu, m.previewContextMenu, m.inputImageContextMenu, m.historyContextMenu, m.frameContextMenu].map((s) => s.visible)).toEqual(Array(6).fill(false));
});

it("closeLightbox closes at once and clears the item 300 ms later unless it was opened again", () => {
  vi.useFakeTimers();
  const { wrapper } = inStore();
  const { result } = renderHook(() => useModalFlags(), { wrapper });
  const item = { type: "image", url: "blob:a" };
  act(() => result.current.openLightbox(item));
  act(() => result.current.closeLightbox());
  expect(result.current.lightboxOpen).toBe(false);
  expect(result.current.lightboxItem).toBe(item);
  act(() => vi.advanceTimersByTime(LIGHTBOX_CLEAR_MS - 1));
  act(() => result.current.setLightboxOpen(true));
  act(() => vi.advanceTimersByTime(10));
  expect(result.current.lightboxItem).toBe(item);
  act(() => result.current.closeLightbox());
  act(() => vi.advanceTimersByTime(LIGHTBOX_CLEAR_MS));
  expect(result.current.lightboxItem).toBeNull();
});

it("closeAllModals closes the store's dialogs and the lightbox, keeping the item", () => {
  const { store, wrapper } = inStore();
  const { result } = renderHook(() => useModalFlags(), { wrapper });
  const item = { type: "image", url: "blob:a" };
  act(() => {
    result.current.openLightbox(item);
    result.current.setSettingsOpen(true);
    result.current.setBatchManageOpen(true);
    result.current.setLocalCacheSettingsOpen(true);
  });
  expect(store.getState().panelFlags.settingsOpen).toBe(true);
  act(() => result.current.closeAllModals());
  expect(result.current).toMatchObject({ settingsOpen: false, batchManageOpen: false, localCacheSettingsOpen: false, lightboxOpen: false, lightboxItem: item });
});
