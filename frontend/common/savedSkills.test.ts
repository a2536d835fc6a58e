import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { addSavedSkill, deleteSavedSkill, getSavedSkills, newSkillId, onSavedSkillsChange, SAVED_SKILLS_KEY, updateSavedSkill } from "./savedSkills";

const stored = () => localStorage.getItem(SAVED_SKILLS_KEY);

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("saved skills", () => {
  it("adds in order with a trimmed name, a dated one when blank, and the content as given", () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_000);
    const a = addSavedSkill({ name: "  写作  ", content: "  # SKILL\n" });
    const b = addSavedSkill({ name: " \t ", content: "x" });
    expect(a).toMatchObject({ name: "写作", content: "  # SKILL\n", createdAt: 1_700_000_000_000 });
    expect(b.name).toBe(`Skill ${new Date(1_700_000_000_000).toLocaleString()}`);
    expect(a.id).toMatch(/^skill-loyw3v28-[0-9a-z]{7}$/);
    expect(getSavedSkills()).toEqual([a, b]);
    for (let i = 0; i < 200; i++) expect(newSkillId(0)).toMatch(/^skill-0-[0-9a-z]{7}$/);
  });

  it("updates and deletes by id; an unknown id rewrites the list unchanged", () => {
    const a = addSavedSkill({ name: "a", content: "1" });
    const b = addSavedSkill({ name: "b", content: "2" });
    updateSavedSkill(b.id, { content: "3" });
    expect(getSavedSkills()).toEqual([a, { ...b, content: "3" }]);
    const before = stored();
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    updateSavedSkill("skill-none", { name: "x" });
    deleteSavedSkill("skill-none");
    expect(setItem).toHaveBeenCalledTimes(2);
    expect(stored()).toBe(before);
    deleteSavedSkill(a.id);
    expect(getSavedSkills().map((s) => s.id)).toEqual([b.id]);
  });

  it.each([
    ["an object", '{"id":"skill-1"}'],
    ["not JSON", "[oops"],
    ["a list with strays", "[null, 3]"],
  ])("reads %s under the key as no skills, and the next add stores a list of one", (_name, text) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    localStorage.setItem(SAVED_SKILLS_KEY, text);
    expect(getSavedSkills()).toEqual([]);
    const skill = addSavedSkill({ name: "n", content: "c" });
    expect(JSON.parse(stored()!)).toEqual([skill]);
  });

  it("tells readers of this window and of others, and leaves the list when a write is refused", () => {
    const listener = vi.fn();
    const off = onSavedSkillsChange(listener);
    const skill = addSavedSkill({ name: "a", content: "1" });
    window.dispatchEvent(new StorageEvent("storage", { key: SAVED_SKILLS_KEY }));
    window.dispatchEvent(new StorageEvent("storage", { key: "other" }));
    expect(listener).toHaveBeenCalledTimes(2);

    const before = stored();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => addSavedSkill({ name: "b", content: "2" })).toThrow("full");
    expect(() => deleteSavedSkill(skill.id)).toThrow("full");
    expect(stored()).toBe(before);
    expect(listener).toHaveBeenCalledTimes(2);
    off();
    vi.restoreAllMocks();
    addSavedSkill({ name: "c", content: "3" });
    expect(listener).toHaveBeenCalledTimes(2);
  });
});
