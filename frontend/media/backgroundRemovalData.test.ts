import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { copyBackgroundRemovalData } from "../../vite.config";
import { BACKGROUND_REMOVAL_RESOURCES } from "./backgroundRemovalPaths";

const folders: string[] = [];
const folder = (): string => {
  const path = mkdtempSync(join(tmpdir(), "bg-data-"));
  folders.push(path);
  return path;
};
afterEach(() => {
  for (const path of folders.splice(0)) rmSync(path, { recursive: true, force: true });
});

// A data package of two resources, "/a" in two chunks and "/b" in one.
function fakePackage(chunkSizes: Record<string, number> = { a1: 4, a2: 3, b1: 5 }): string {
  const source = folder();
  const chunk = (hash: string, from: number, to: number) => ({ hash, offsets: [from, to] });
  writeFileSync(
    join(source, "resources.json"),
    JSON.stringify({
      "/a": { chunks: [chunk("a1", 0, 4), chunk("a2", 4, 7)], size: 7, mime: "application/wasm" },
      "/b": { chunks: [chunk("b1", 0, 5)], size: 5, mime: "application/octet-steam" },
    }),
  );
  for (const [hash, size] of Object.entries(chunkSizes)) writeFileSync(join(source, hash), "x".repeat(size));
  return source;
}

describe("copying the background-removal data", () => {
  it("copies only the chunks of the named resources, with a resource list of just those", () => {
    const target = join(folder(), "bg-removal");
    expect(copyBackgroundRemovalData(fakePackage(), target, ["/a"])).toBe(7);
    expect(readdirSync(target).sort()).toEqual(["a1", "a2", "resources.json"]);
    expect(Object.keys(JSON.parse(readFileSync(join(target, "resources.json"), "utf8")))).toEqual(["/a"]);
  });

  it.each([
    ["a resource the package lacks", ["/c"], undefined, /lacks \/c/],
    ["a chunk shorter than its offsets", ["/a"], { a1: 4, a2: 2, b1: 5 }, /chunk a2 has 2 bytes/],
    ["a missing chunk file", ["/b"], { a1: 4, a2: 3 }, /ENOENT/],
  ])("fails the build on %s", (_case, keys, sizes, message) => {
    expect(() => copyBackgroundRemovalData(fakePackage(sizes), join(folder(), "out"), keys)).toThrow(message);
  });

  it("names resources the installed data package has", () => {
    const listed = JSON.parse(
      readFileSync(join(__dirname, "../../node_modules/@imgly/background-removal-data/dist/resources.json"), "utf8"),
    ) as Record<string, unknown>;
    for (const key of BACKGROUND_REMOVAL_RESOURCES) expect(listed[key], key).toBeDefined();
  });
});
