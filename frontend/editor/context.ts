// How React reaches the editor: the store (the app's own unless a test provides another) and the
// services every node body shares.
import { createContext, useContext } from "react";
import { useStore } from "zustand";
import { editorStore } from "./appStore";
import type { FrameServices } from "./frameServices";
import type { EditorState, EditorStore } from "./store";

export const EditorStoreContext = createContext<EditorStore>(editorStore);

export function useEditorStore(): EditorStore {
  return useContext(EditorStoreContext);
}

/** A slice of the editor state; the component renders again only when the slice changes. */
export function useEditor<T>(selector: (s: EditorState) => T): T {
  return useStore(useEditorStore(), selector);
}

export const FrameServicesContext = createContext<FrameServices | null>(null);

/** The members that are the same for every body; null outside the frame. */
export function useFrameServices(): FrameServices | null {
  return useContext(FrameServicesContext);
}
