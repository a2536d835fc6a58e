// Helpers for tests that need an editor store of their own.
import { useState } from "react";
import { createEditorStore, type EditorStore, type EditorStoreOptions } from "./store";

/** A store made once per mounted component, so each test starts from an empty document. */
export function useFreshStore(options?: EditorStoreOptions): EditorStore {
  const [store] = useState(() => createEditorStore(options));
  return store;
}
