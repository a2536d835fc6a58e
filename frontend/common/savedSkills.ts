// Saved Skills: named blocks of text in browser storage, reused by the chat, the agent node and
// the script writer. No copy is kept in memory, so every caller sees what is stored. Other windows
// learn of a write through the storage event; this window through SAVED_SKILLS_CHANGED_EVENT.
import { isJsonRecord } from "./jsonRecords";

export const SAVED_SKILLS_KEY = "corvalendix_saved_skills";
/** Sent on this window after every write (the storage event reaches only the others). */
export const SAVED_SKILLS_CHANGED_EVENT = "corvalendix-saved-skills-changed";

export interface SavedSkill {
  id: string;
  name: string;
  content: string;
  /** Milliseconds since the epoch. */
  createdAt: number;
}

const TAG = "[SavedSkills]";

function randomTail(length: number): string {
  let tail = "";
  while (tail.length < length) tail += Math.floor(Math.random() * 36).toString(36);
  return tail;
}

/** "skill-", the time in base 36, "-" and 7 random base-36 characters. */
export function newSkillId(now: number = Date.now()): string {
  return `skill-${now.toString(36)}-${randomTail(7)}`;
}

/** The stored list; empty when the key is missing, not JSON or not a list. Never throws. */
export function getSavedSkills(): SavedSkill[] {
  let text: string | null;
  try {
    text = window.localStorage.getItem(SAVED_SKILLS_KEY);
  } catch (e) {
    console.warn(TAG, "读取失败:", e);
    return [];
  }
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    if (!Array.isArray(parsed)) {
      console.warn(TAG, "存储的内容不是列表，已忽略");
      return [];
    }
    // A stray null or number would break every reader of the list.
    return parsed.filter(isJsonRecord) as unknown as SavedSkill[];
  } catch (e) {
    console.warn(TAG, "解析失败:", e);
    return [];
  }
}

// Throws when the browser refuses the write; the stored list is then the one before.
function writeSkills(list: readonly SavedSkill[]): void {
  window.localStorage.setItem(SAVED_SKILLS_KEY, JSON.stringify(list));
  window.dispatchEvent(new Event(SAVED_SKILLS_CHANGED_EVENT));
}

export function addSavedSkill({ name, content }: { name: string; content: string }): SavedSkill {
  const now = Date.now();
  const skill: SavedSkill = { id: newSkillId(now), name: name.trim() || `Skill ${new Date(now).toLocaleString()}`, content, createdAt: now };
  writeSkills([...getSavedSkills(), skill]);
  return skill;
}

export function deleteSavedSkill(id: string): void {
  writeSkills(getSavedSkills().filter((s) => s.id !== id));
}

export function updateSavedSkill(id: string, fields: Partial<Omit<SavedSkill, "id">>): void {
  writeSkills(getSavedSkills().map((s) => (s.id === id ? { ...s, ...fields } : s)));
}

/** Calls `listener` after a write in this window or another; returns the unsubscribe. */
export function onSavedSkillsChange(listener: () => void): () => void {
  const onStorage = (e: StorageEvent) => {
    // A cleared storage names no key.
    if (e.key === SAVED_SKILLS_KEY || e.key === null) listener();
  };
  window.addEventListener(SAVED_SKILLS_CHANGED_EVENT, listener);
  window.addEventListener("storage", onStorage);
  return () => {
    window.removeEventListener(SAVED_SKILLS_CHANGED_EVENT, listener);
    window.removeEventListener("storage", onStorage);
  };
}
