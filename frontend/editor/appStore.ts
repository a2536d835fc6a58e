// The application's one editor store. Code outside React (engine, save/load, chat) calls its
// operations through `editorStore.getState()`.
import { onFrameEvent } from "./events";
import { createEditorStore, type EditorStore } from "./store";

/** The window events by which other parts change the document; answers the function that stops them. */
export function listenToFrameEvents(store: EditorStore, target: EventTarget = window): () => void {
  const stops = [
    onFrameEvent("addConnection", (d) => {
      if (d?.from && d.to) store.getState().requestConnection(d.from, d.to, d.inputType);
    }, target),
    onFrameEvent("cropSelectModeChange", (id) => store.getState().setCropSelectNodeId(typeof id === "string" && id ? id : null), target),
  ];
  return () => stops.forEach((stop) => stop());
}

export const editorStore: EditorStore = createEditorStore();
