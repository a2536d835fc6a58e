import { describe, expect, it } from "vitest";
import { appendShot, insertShotAfter, layoutFor, removeShot, shotAsShown, shotImages, updateShotIn, withImageUrls, type StoryboardShot } from "./shots";

const numbered = (...n: number[]): StoryboardShot[] => n.map((scene_index) => ({ id: `s${scene_index}`, scene_index, status: "draft" }));
const numbers = (shots: StoryboardShot[]) => shots.map((s) => s.scene_index);

describe("shot list operations", () => {
  it.each<[string, (s: StoryboardShot[]) => StoryboardShot[], StoryboardShot[], number[]]>([
    ["insert after shot 2 of 1, 2, 3", (s) => insertShotAfter(s, 1, "new"), numbered(1, 2, 3), [1, 2, 3, 4]],
    ["insert after the last shot", (s) => insertShotAfter(s, 2, "new"), numbered(1, 2, 3), [1, 2, 3, 4]],
    ["delete shot 2 of 1, 2, 3", (s) => removeShot(s, "s2"), numbered(1, 2, 3), [1, 3]],
    ["append after a deletion (1, 3)", (s) => appendShot(s, "new"), numbered(1, 3), [1, 3, 4]],
    ["append to an empty list", (s) => appendShot(s, "new"), [], [1]],
  ])("%s", (_name, op, before, after) => {
    const copy = structuredClone(before);
    expect(numbers(op(before))).toEqual(after);
    expect(before).toEqual(copy);
  });

  it("puts the inserted blank shot right after the chosen one, as a draft", () => {
    const out = insertShotAfter(numbered(1, 2, 3), 1, "new");
    expect(out.map((s) => s.id)).toEqual(["s1", "s2", "new", "s3"]);
    expect(out[2]).toEqual({ id: "new", scene_index: 3, time_range: "", image_url: "", description: "", prompt: "", status: "draft" });
  });

  it("patches one shot without touching the others", () => {
    const before = numbered(1, 2);
    const out = updateShotIn(before, "s2", { prompt: "p" });
    expect(out[0]).toBe(before[0]);
    expect(out[1]).toEqual({ ...before[1], prompt: "p" });
    expect(before[1]!.prompt).toBeUndefined();
  });
});

describe("reference pictures", () => {
  it.each<[string, StoryboardShot, Partial<StoryboardShot>, Partial<StoryboardShot>]>([
    ["a one-element list sets the first picture", { id: "a" }, { image_urls: ["x"] }, { image_urls: ["x"], image_url: "x" }],
    ["an empty list clears it", { id: "a", image_url: "x", image_urls: ["x"] }, { image_urls: [] }, { image_urls: [], image_url: "" }],
    ["the first picture alone replaces the list's first", { id: "a", image_url: "x", image_urls: ["x", "y"] }, { image_url: "z" }, { image_urls: ["z", "y"], image_url: "z" }],
    ["the first picture alone without a list", { id: "a" }, { image_url: "z" }, { image_url: "z" }],
  ])("%s", (_name, shot, patch, expected) => {
    expect(withImageUrls(patch, shot)).toEqual(expected);
  });

  it("reads a lone image_url as a one-element list", () => {
    expect(shotImages({ id: "a", image_url: "x", image_urls: [] })).toEqual(["x"]);
    expect(shotImages({ id: "a" })).toEqual([]);
  });
});

it("shows a generating shot without a task of this page as a draft", () => {
  const shot: StoryboardShot = { id: "a", status: "generating" };
  expect(shotAsShown(shot, () => false).status).toBe("draft");
  expect(shotAsShown(shot, () => true)).toBe(shot);
});

it.each([
  [5, "2x3"],
  [9, "3x3"],
  [10, "3x4"],
])("lays %i shots out as %s", (n, text) => {
  const { rows, cols } = layoutFor(n);
  expect(`${rows}x${cols}`).toBe(text);
});
