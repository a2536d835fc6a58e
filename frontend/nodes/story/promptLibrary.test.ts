import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { addSavedSkill } from "../../common/savedSkills";
import {
  BUILT_IN_PROMPTS, getSystemPromptById, LEGACY_PROMPT_LIBRARY_KEY, listSystemPromptSources, loadPromptLibrary, PROMPT_LIBRARY_KEY,
  promptLibraryFromStorageEvent,
} from "./promptLibrary";

const FIRST_START = ["canvas-default", "character-sheet-default", "storyboard-default", "moodboard-default", "upscale-default", "grid-default"];
const TABLE_ORDER = [...FIRST_START].reverse();
const ids = (list: readonly { id: string }[]) => list.map((t) => t.id);
const put = (key: string, value: unknown) => localStorage.setItem(key, typeof value === "string" ? value : JSON.stringify(value));
const mine = { id: "custom-1", name: "我的", prompt: "q" };

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe("loadPromptLibrary", () => {
  it("holds six built-ins in table order, each with a prompt of its own", () => {
    expect(ids(BUILT_IN_PROMPTS)).toEqual(TABLE_ORDER);
    expect(new Set(BUILT_IN_PROMPTS.map((t) => t.prompt)).size).toBe(6);
    expect(BUILT_IN_PROMPTS.find((t) => t.id === "storyboard-default")?.prompt).toContain("[在此处填充你对故事的描述]");
  });

  it.each<[string, Record<string, unknown>, string[], Record<string, unknown>]>([
    ["first start", {}, FIRST_START, {}],
    ["both keys: only the current one is read, the legacy one stays", { [PROMPT_LIBRARY_KEY]: [mine], [LEGACY_PROMPT_LIBRARY_KEY]: [{ id: "old", name: "", prompt: "" }] },
      [...FIRST_START, "custom-1"], { [LEGACY_PROMPT_LIBRARY_KEY]: [{ id: "old", name: "", prompt: "" }] }],
    ["legacy only: moved under the current key", { [LEGACY_PROMPT_LIBRARY_KEY]: [mine] }, [...FIRST_START, "custom-1"], { [PROMPT_LIBRARY_KEY]: [mine], [LEGACY_PROMPT_LIBRARY_KEY]: null }],
    ["a deleted built-in comes back in front", { [PROMPT_LIBRARY_KEY]: BUILT_IN_PROMPTS.filter((t) => t.id !== "moodboard-default").concat(mine) },
      ["moodboard-default", ...TABLE_ORDER.filter((id) => id !== "moodboard-default"), "custom-1"], {}],
    ["not JSON: the built-ins in table order", { [PROMPT_LIBRARY_KEY]: "[{oops" }, TABLE_ORDER, { [PROMPT_LIBRARY_KEY]: "[{oops" }],
    ["not a list: the built-ins in table order", { [PROMPT_LIBRARY_KEY]: { id: "x" } }, TABLE_ORDER, {}],
    ["entries without a text id dropped", { [PROMPT_LIBRARY_KEY]: [null, { name: "x" }, mine] }, [...FIRST_START, "custom-1"], {}],
  ])("%s", (_name, storage, expected, after) => {
    for (const [key, value] of Object.entries(storage)) put(key, value);
    expect(ids(loadPromptLibrary())).toEqual(expected);
    for (const [key, value] of Object.entries(after)) {
      const text = localStorage.getItem(key);
      expect(text === null || typeof value === "string" ? text : JSON.parse(text)).toEqual(value);
    }
  });

  it("keeps the legacy list when its move is refused", () => {
    put(LEGACY_PROMPT_LIBRARY_KEY, [mine]);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(ids(loadPromptLibrary())).toEqual([...FIRST_START, "custom-1"]);
    expect(localStorage.getItem(LEGACY_PROMPT_LIBRARY_KEY)).not.toBeNull();
  });

  it("takes another window's value only when it is a list under the key", () => {
    const event = (key: string, newValue: string | null) => promptLibraryFromStorageEvent({ key, newValue });
    expect(event(PROMPT_LIBRARY_KEY, JSON.stringify([mine, 3]))).toEqual([mine]);
    expect(event(PROMPT_LIBRARY_KEY, JSON.stringify({ id: "x" }))).toBeNull();
    expect(event(PROMPT_LIBRARY_KEY, "{broken")).toBeNull();
    expect(event(PROMPT_LIBRARY_KEY, null)).toBeNull();
    expect(event("other", "[]")).toBeNull();
  });
});

describe("system-prompt sources", () => {
  it("lists saved skills, then stored entries with a text prompt, and finds one by exact id", () => {
    const skill = addSavedSkill({ name: "写手", content: "SKILL" });
    put(PROMPT_LIBRARY_KEY, [mine, { id: "no-name", name: "", prompt: "p" }, { id: "no-prompt", name: "x" }, { prompt: "no id" }]);
    expect(listSystemPromptSources()).toEqual([
      { id: `skill:${skill.id}`, name: "写手", prompt: "SKILL", source: "skill" },
      { id: "agent:custom-1", name: "我的", prompt: "q", source: "agent" },
      { id: "agent:no-name", name: "no-name", prompt: "p", source: "agent" },
    ]);
    expect(getSystemPromptById(`skill:${skill.id}`)).toBe("SKILL");
    expect(getSystemPromptById("agent:custom-1")).toBe("q");
    for (const id of ["", "  ", undefined, "custom-1", "agent:no-prompt"]) expect(getSystemPromptById(id)).toBeUndefined();
  });

  it("offers only the skills when the stored library is unreadable", () => {
    addSavedSkill({ name: "a", content: "b" });
    put(PROMPT_LIBRARY_KEY, "{oops");
    expect(listSystemPromptSources().map((s) => s.source)).toEqual(["skill"]);
  });
});
