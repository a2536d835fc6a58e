// The small libraries the frame keeps in browser storage: characters, Kling subjects, Seedance
// roles, RunningHub apps and the prompt library. Each list is read once, written back as JSON
// after it changes, and a failed write only costs the stored copy, never the list in memory.
import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { STORAGE_KEYS } from "../canvas/storageKeys";

/** The panels of later parts own the entry shapes; the frame only keeps the lists. */
export type LibraryEntry = Readonly<Record<string, unknown>>;

export interface RhLibraryEntry extends LibraryEntry {
  id: string;
  type: "app" | "workflow";
  webappId: string;
  webappName?: string;
  customName?: string;
  covers?: ReadonlyArray<{ thumbnailUri?: string; url?: string }>;
  createdAt?: number;
}

/** An agent template of the prompt library. */
export interface PromptTemplate {
  id: string;
  name: string;
  prompt: string;
}

/** The character list is read this long after mount; until then it is never written. */
export const CHARACTER_READ_DELAY_MS = 7000;
export const LIBRARY_WRITE_DELAY_MS = 500;

const TAG = "[App]";

/** The stored JSON list under `key`; anything else (absent, unparsable, not a list) is empty. */
export function readStoredList<T>(key: string, storage: Storage = window.localStorage): T[] {
  let text: string | null;
  try {
    text = storage.getItem(key);
  } catch (e) {
    console.warn(TAG, `读取 ${key} 失败:`, e);
    return [];
  }
  if (text === null || text === "") return [];
  try {
    const parsed: unknown = JSON.parse(text);
    if (Array.isArray(parsed)) {
      // Every library holds records; a stray null or number would break whoever reads the list.
      const records = parsed.filter((v: unknown) => typeof v === "object" && v !== null && !Array.isArray(v));
      if (records.length < parsed.length) console.warn(TAG, `${key} 中有 ${parsed.length - records.length} 项不是记录，已忽略`);
      return records as T[];
    }
    console.warn(TAG, `${key} 不是列表，已忽略`);
  } catch (e) {
    console.warn(TAG, `解析 ${key} 失败:`, e);
  }
  return [];
}

const isTemplate = (v: unknown): v is PromptTemplate =>
  typeof v === "object" && v !== null && typeof (v as PromptTemplate).id === "string";

/** The prompt library at start: the built-in templates, then the stored ones not among them. */
export function loadPromptLibrary(builtIns: readonly PromptTemplate[] = [], storage: Storage = window.localStorage): PromptTemplate[] {
  const builtInIds = new Set(builtIns.map((t) => t.id));
  const stored = readStoredList<unknown>(STORAGE_KEYS.PROMPT_LIBRARY, storage).filter(isTemplate);
  return [...builtIns, ...stored.filter((t) => !builtInIds.has(t.id))];
}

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
 * `ready` holds. `persisted` holds the JSON text last read or written; an equal list is not
 * written again, so an unreadable stored value is never replaced by the empty start.
 */
function usePersistedList(key: string, value: readonly unknown[], persisted: { current: string | null }, delayMs: number, ready = true): void {
  useEffect(() => {
    if (!ready) return;
    const text = serialize(key, value);
    if (text === null || text === persisted.current) return;
    const write = () => {
      try {
        window.localStorage.setItem(key, text);
        persisted.current = text;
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
  }, [key, value, persisted, delayMs, ready]);
}

function useStoredList<T>(key: string): [T[], Dispatch<SetStateAction<T[]>>] {
  const persisted = useRef<string | null>(null);
  const [list, setList] = useState<T[]>(() => {
    const stored = readStoredList<T>(key);
    persisted.current = serialize(key, stored);
    return stored;
  });
  usePersistedList(key, list, persisted, LIBRARY_WRITE_DELAY_MS);
  return [list, setList];
}

export interface FrameLibrariesOptions {
  /** Built-in agent templates, put in front of the stored prompt library. */
  builtInPromptTemplates?: readonly PromptTemplate[];
}

export interface FrameLibraries {
  characterLibrary: LibraryEntry[];
  setCharacterLibrary: Dispatch<SetStateAction<LibraryEntry[]>>;
  klingSubjectLibrary: LibraryEntry[];
  setKlingSubjectLibrary: Dispatch<SetStateAction<LibraryEntry[]>>;
  seedanceRoleLibrary: LibraryEntry[];
  setSeedanceRoleLibrary: Dispatch<SetStateAction<LibraryEntry[]>>;
  rhAppLibrary: RhLibraryEntry[];
  setRhAppLibrary: Dispatch<SetStateAction<RhLibraryEntry[]>>;
  promptLibrary: PromptTemplate[];
  setPromptLibrary: Dispatch<SetStateAction<PromptTemplate[]>>;
}

export function useFrameLibraries(options: FrameLibrariesOptions = {}): FrameLibraries {
  const [klingSubjectLibrary, setKlingSubjectLibrary] = useStoredList<LibraryEntry>(STORAGE_KEYS.KLING_SUBJECTS);
  const [seedanceRoleLibrary, setSeedanceRoleLibrary] = useStoredList<LibraryEntry>(STORAGE_KEYS.SEEDANCE_ROLES);
  const [rhAppLibrary, setRhAppLibrary] = useStoredList<RhLibraryEntry>(STORAGE_KEYS.RH_APP_LIBRARY);

  // Characters start empty and are read late; the empty start must never overwrite the stored list.
  const [characterLibrary, setCharacterLibrary] = useState<LibraryEntry[]>([]);
  const [charactersRead, setCharactersRead] = useState(false);
  const charactersPersisted = useRef<string | null>(null);
  const charactersNow = useRef(characterLibrary);
  charactersNow.current = characterLibrary;
  useEffect(() => {
    const timer = setTimeout(() => {
      const stored = readStoredList<LibraryEntry>(STORAGE_KEYS.CHARACTERS);
      charactersPersisted.current = serialize(STORAGE_KEYS.CHARACTERS, stored);
      // Only entries that were not stored yet make the merged list differ, and worth writing.
      setCharacterLibrary(mergeStoredCharacters(stored, charactersNow.current));
      setCharactersRead(true);
    }, CHARACTER_READ_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);
  usePersistedList(STORAGE_KEYS.CHARACTERS, characterLibrary, charactersPersisted, LIBRARY_WRITE_DELAY_MS, charactersRead);

  const { builtInPromptTemplates } = options;
  const promptPersisted = useRef<string | null>(null);
  const [promptLibrary, setPromptLibrary] = useState<PromptTemplate[]>(() => {
    const loaded = loadPromptLibrary(builtInPromptTemplates);
    promptPersisted.current = serialize(STORAGE_KEYS.PROMPT_LIBRARY, loaded);
    return loaded;
  });
  usePersistedList(STORAGE_KEYS.PROMPT_LIBRARY, promptLibrary, promptPersisted, 0);

  // Another window of the app changed the prompt library: take its list, without writing it back.
  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      if (e.key !== STORAGE_KEYS.PROMPT_LIBRARY || e.newValue === null) return;
      let parsed: unknown;
      try {
        parsed = JSON.parse(e.newValue);
      } catch (err) {
        console.warn(TAG, "解析其他窗口的提示词库失败:", err);
        return;
      }
      if (!Array.isArray(parsed)) return;
      const list = parsed.filter(isTemplate);
      promptPersisted.current = serialize(STORAGE_KEYS.PROMPT_LIBRARY, list);
      setPromptLibrary(list);
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);

  return {
    characterLibrary, setCharacterLibrary,
    klingSubjectLibrary, setKlingSubjectLibrary,
    seedanceRoleLibrary, setSeedanceRoleLibrary,
    rhAppLibrary, setRhAppLibrary,
    promptLibrary, setPromptLibrary,
  };
}
