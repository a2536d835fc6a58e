// The small libraries the frame keeps in browser storage: characters, Kling subjects, Seedance
// roles, RunningHub apps and the prompt library. Each list is read once, written back as JSON
// after it changes, and a failed write only costs the stored copy, never the list in memory.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { STORAGE_KEYS } from "../canvas/storageKeys";
import { useEditorStore } from "../editor/context";
import type { EditorStore } from "../editor/store";
import { readStoredList } from "../editor/storedLists";
import type { LibraryEntry, PromptTemplate, RhLibraryEntry, Setter } from "../editor/types";
import { loadPromptLibrary, promptLibraryFromStorageEvent, writePromptLibrary } from "../nodes/story/promptLibrary";

export { readStoredList } from "../editor/storedLists";
export type { LibraryEntry, PromptTemplate, RhLibraryEntry } from "../editor/types";

/** The character list is read this long after mount; until then it is never written. */
export const CHARACTER_READ_DELAY_MS = 7000;
export const LIBRARY_WRITE_DELAY_MS = 500;

const TAG = "[App]";

const idOf = (e: unknown): unknown => (typeof e === "object" && e !== null ? (e as { id?: unknown }).id : undefined);

/**
 * The stored character list when it arrives: entries added before it (a workflow import in the
 * first seconds) are kept after the stored ones instead of being dropped.
 */
export function mergeStoredCharacters<T>(stored: readonly T[], current: readonly T[]): T[] {
  if (current.length === 0) return [...stored];
  const storedIds = new Set<unknown>(stored.map(idOf).filter((id) => id !== undefined));
  return [...stored, ...current.filter((e) => !stored.includes(e) && !storedIds.has(idOf(e)))];
}

function serialize(key: string, list: readonly unknown[]): string | null {
  try {
    return JSON.stringify(list);
  } catch (e) {
    console.warn(TAG, `${key} 无法转为 JSON，未保存:`, e);
    return null;
  }
}

/**
 * Writes `value` under `key` once it has rested for `delayMs` (0: at once), from the moment
 * `ready` holds. `persistedRef` holds the JSON text last read or written (unset: the first value
 * seen is the stored one); an equal list is not written again, so an unreadable stored value is
 * never replaced by the empty start.
 */
function usePersistedList(key: string, value: readonly unknown[], persistedRef: { current: string | null | undefined }, delayMs: number, ready = true): void {
  useEffect(() => {
    if (!ready) return;
    const text = serialize(key, value);
    if (persistedRef.current === undefined) {
      persistedRef.current = text;
      return;
    }
    if (text === null || text === persistedRef.current) return;
    const write = () => {
      try {
        window.localStorage.setItem(key, text);
        persistedRef.current = text;
      } catch (e) {
        // A full storage loses the stored copy only; the list in memory stays as it is.
        console.warn(TAG, `保存 ${key} 失败:`, e);
      }
    };
    if (delayMs <= 0) {
      write();
      return;
    }
    const timer = setTimeout(write, delayMs);
    return () => clearTimeout(timer);
  }, [key, value, persistedRef, delayMs, ready]);
}

export interface FrameLibraries {
  characterLibrary: LibraryEntry[];
  setCharacterLibrary: Setter<LibraryEntry[]>;
  klingSubjectLibrary: LibraryEntry[];
  setKlingSubjectLibrary: Setter<LibraryEntry[]>;
  seedanceRoleLibrary: LibraryEntry[];
  setSeedanceRoleLibrary: Setter<LibraryEntry[]>;
  rhAppLibrary: RhLibraryEntry[];
  setRhAppLibrary: Setter<RhLibraryEntry[]>;
  promptLibrary: PromptTemplate[];
  setPromptLibrary: Setter<PromptTemplate[]>;
}

/** Keeps the store's libraries in browser storage; the lists themselves live in the store. */
export function useFrameLibraries(given?: EditorStore): FrameLibraries {
  const fromContext = useEditorStore();
  const store = given ?? fromContext;
  const lists = useStore(
    store,
    useShallow((s) => ({
      characterLibrary: s.characterLibrary, klingSubjectLibrary: s.klingSubjectLibrary, seedanceRoleLibrary: s.seedanceRoleLibrary,
      rhAppLibrary: s.rhAppLibrary, promptLibrary: s.promptLibrary,
    })),
  );
  const ops = store.getState();
  // Unset until the first value is seen: the store read these lists from storage.
  const klingPersisted = useRef<string | null | undefined>(undefined);
  const seedancePersisted = useRef<string | null | undefined>(undefined);
  const rhPersisted = useRef<string | null | undefined>(undefined);
  usePersistedList(STORAGE_KEYS.KLING_SUBJECTS, lists.klingSubjectLibrary, klingPersisted, LIBRARY_WRITE_DELAY_MS);
  usePersistedList(STORAGE_KEYS.SEEDANCE_ROLES, lists.seedanceRoleLibrary, seedancePersisted, LIBRARY_WRITE_DELAY_MS);
  usePersistedList(STORAGE_KEYS.RH_APP_LIBRARY, lists.rhAppLibrary, rhPersisted, LIBRARY_WRITE_DELAY_MS);

  // Characters start empty and are read late; the empty start must never overwrite the stored list.
  const [charactersRead, setCharactersRead] = useState(false);
  const charactersPersisted = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    const timer = setTimeout(() => {
      const stored = readStoredList<LibraryEntry>(STORAGE_KEYS.CHARACTERS);
      charactersPersisted.current = serialize(STORAGE_KEYS.CHARACTERS, stored);
      // Only entries that were not stored yet make the merged list differ, and worth writing.
      store.setState((s) => ({ characterLibrary: mergeStoredCharacters(stored, s.characterLibrary) }));
      setCharactersRead(true);
    }, CHARACTER_READ_DELAY_MS);
    return () => clearTimeout(timer);
  }, [store]);
  usePersistedList(STORAGE_KEYS.CHARACTERS, lists.characterLibrary, charactersPersisted, LIBRARY_WRITE_DELAY_MS, charactersRead);

  // The prompt library is loaded once per frame, before the first paint, and written back at once
  // (a broken stored value is replaced, missing built-ins are stored).
  const promptPersisted = useRef<string | null | undefined>(undefined);
  const [promptLoaded, setPromptLoaded] = useState(false);
  useLayoutEffect(() => {
    const list = loadPromptLibrary();
    writePromptLibrary(list);
    promptPersisted.current = serialize(STORAGE_KEYS.PROMPT_LIBRARY, list);
    store.setState({ promptLibrary: list });
    setPromptLoaded(true);
  }, [store]);
  usePersistedList(STORAGE_KEYS.PROMPT_LIBRARY, lists.promptLibrary, promptPersisted, 0, promptLoaded);

  // Another window of the app changed the prompt library: take its list, without writing it back.
  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      const list = promptLibraryFromStorageEvent(e);
      if (!list) return;
      promptPersisted.current = serialize(STORAGE_KEYS.PROMPT_LIBRARY, list);
      store.getState().setPromptLibrary(list);
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [store, promptPersisted]);

  return {
    ...lists,
    setCharacterLibrary: ops.setCharacterLibrary,
    setKlingSubjectLibrary: ops.setKlingSubjectLibrary,
    setSeedanceRoleLibrary: ops.setSeedanceRoleLibrary,
    setRhAppLibrary: ops.setRhAppLibrary,
    setPromptLibrary: ops.setPromptLibrary,
  };
}
