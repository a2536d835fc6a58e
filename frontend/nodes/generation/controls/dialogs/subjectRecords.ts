// Kling subjects as the library stores them, and the picker's selection rule.
import type { LibraryEntry } from "../../../../editor/types";
import { KLING_SUBJECT_LIMIT } from "../../../../generation/modelFamilies";

export interface KlingSubject {
  id: string;
  name: string;
  type: string;
  description: string;
  mainImage: string;
  auxiliaryImages: string[];
  createdAt: string;
  element_id: string;
  ownedBy?: unknown;
  tagList?: unknown;
}

const str = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

/** Library entries as subjects; records without an id are left out. */
export function subjectsOf(library: readonly LibraryEntry[]): KlingSubject[] {
  return library
    .map((e) => ({
      id: str(e.id),
      element_id: str(e.element_id) || str(e.id),
      name: str(e.name),
      type: str(e.type),
      description: str(e.description),
      mainImage: str(e.mainImage),
      auxiliaryImages: Array.isArray(e.auxiliaryImages) ? e.auxiliaryImages.map(str).filter(Boolean) : [],
      createdAt: str(e.createdAt),
      ownedBy: e.ownedBy,
      tagList: e.tagList,
    }))
    .filter((s) => s.id !== "");
}

/** A click on a subject: a selected one leaves, another joins while fewer than `limit` are chosen. */
export function toggleSubject(selection: readonly string[], id: string, limit: number = KLING_SUBJECT_LIMIT): string[] {
  if (selection.includes(id)) return selection.filter((s) => s !== id);
  return selection.length >= limit ? [...selection] : [...selection, id];
}
