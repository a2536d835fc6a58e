import { expect, it } from "vitest";
import { generateId } from "./ids";

it("gives distinct ids in a burst within one millisecond, counter rising by one", () => {
  const ids = Array.from({ length: 2000 }, generateId);
  expect(new Set(ids).size).toBe(ids.length);
  for (const id of ids) expect(id).toMatch(/^\d+-\d+-[0-9a-z]{0,9}$/);
  const counters = ids.map((id) => Number(id.split("-")[1]));
  counters.slice(1).forEach((c, i) => expect(c).toBe((counters[i] ?? 0) + 1));
});
