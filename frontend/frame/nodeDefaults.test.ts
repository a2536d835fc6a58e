import { expect, it, vi } from "vitest";
import { newNodeDefaults } from "./nodeDefaults";

it.each([
  ["gen-image", "Image"],
  ["generate-scene-image", "Image"],
  ["gen-video", "Video"],
  ["generate-character-video", "Video"],
])("%s takes the %s model's settings", (type, kind) => {
  const read = vi.fn(() => ({ ratio: "4:3" }));
  expect(newNodeDefaults(type, read)).toEqual({ ratio: "4:3" });
  expect(read).toHaveBeenCalledWith(kind);
});

it("gives other types, a missing reader or missing settings no defaults", () => {
  const read = vi.fn(() => ({ ratio: "4:3" }));
  expect(newNodeDefaults("text-node", read)).toBeUndefined();
  expect(read).not.toHaveBeenCalled();
  expect(newNodeDefaults("gen-video", undefined)).toBeUndefined();
  expect(newNodeDefaults("gen-video", () => null)).toBeUndefined();
});

it("logs a failing read and leaves the node without defaults", () => {
  const error = vi.spyOn(console, "error").mockImplementation(() => {});
  expect(newNodeDefaults("gen-image", () => { throw new Error("bad json"); })).toBeUndefined();
  expect(error).toHaveBeenCalledWith("Failed to load global defaults:", expect.any(Error));
  error.mockRestore();
});

it("starts a new generation node from the selected model's remembered settings, under the request's own", async () => {
  const { withModelDefaults } = await import("./useFrameDocument");
  localStorage.setItem("selectedVideoModel", JSON.stringify("kling-o1"));
  try {
    expect(withModelDefaults({ type: "gen-video", settings: { ratio: "1:1" } }).settings).toEqual({ model: "kling-o1", resolution: "720p", ratio: "1:1" });
    expect(withModelDefaults({ type: "gen-image" }).settings).toBeUndefined();
    expect(withModelDefaults({ type: "text-node" }).settings).toBeUndefined();
  } finally {
    localStorage.clear();
  }
});
