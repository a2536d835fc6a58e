import { afterEach, expect, it, vi } from "vitest";
import { insertFromReferenceBrowser } from "./referenceInsert";

afterEach(() => vi.restoreAllMocks());

const deps = (getInsertUrl: () => Promise<string | null>) => ({ getInsertUrl, insertPose: vi.fn(), success: vi.fn(), error: vi.fn() });

it("inserts the resolved address as a pose picture and names it in the toast", async () => {
  const d = deps(() => Promise.resolve("blob:pose-1"));
  expect(await insertFromReferenceBrowser({ id: "p1", title: "站姿" }, d)).toBe(true);
  expect(d.insertPose).toHaveBeenCalledWith("blob:pose-1", "站姿");
  expect(d.success).toHaveBeenCalledWith("已将「站姿」插入到画布");
});

it.each([
  ["no address", () => Promise.resolve(null)],
  ["a failed read", () => Promise.reject(new Error("gone"))],
])("shows 无法读取该图片 on %s and inserts nothing", async (_name, getInsertUrl) => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  const d = deps(getInsertUrl);
  expect(await insertFromReferenceBrowser({ id: "p1", title: "站姿" }, d)).toBe(false);
  expect(d.insertPose).not.toHaveBeenCalled();
  expect(d.error).toHaveBeenCalledWith("无法读取该图片");
});
