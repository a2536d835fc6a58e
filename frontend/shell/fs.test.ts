import { afterEach, describe, expect, it } from "vitest";
import { open } from "./dialog";
import { installFakeShell, removeFakeShell } from "./fake-shell";
import { bytesToBase64, exists, mkdir, readDir, readFile, readTextFile, remove, writeFile, writeTextFile } from "./fs";
import { join } from "./path";

afterEach(removeFakeShell);

describe("file-system, dialog and path helpers", () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ["exists", () => exists("a.txt", { baseDir: "Document" }), "plugin:fs|exists", { path: "a.txt", options: { baseDir: "Document" } }],
    ["mkdir", () => mkdir("/c/images", { recursive: true }), "plugin:fs|mkdir", { path: "/c/images", options: { recursive: true } }],
    ["readDir", () => readDir("/c"), "plugin:fs|read_dir", { path: "/c", options: undefined }],
    ["readTextFile", () => readTextFile("/c/m.json"), "plugin:fs|read_text_file", { path: "/c/m.json", options: undefined }],
    ["writeTextFile", () => writeTextFile("/c/m.json", "{}"), "plugin:fs|write_text_file", { path: "/c/m.json", data: "{}", options: undefined }],
    [
      "writeFile sends base64",
      () => writeFile("/c/a.bin", Uint8Array.from([0, 1, 254, 255]), { append: true }),
      "plugin:fs|write_file",
      { path: "/c/a.bin", data: "AAH+/w==", encoding: "base64", options: { append: true } },
    ],
    ["remove", () => remove("/c/x", { recursive: true }), "plugin:fs|remove", { path: "/c/x", options: { recursive: true } }],
    ["dialog open", () => open({ directory: true, multiple: false, title: "选择" }), "plugin:dialog|open", { directory: true, multiple: false, title: "选择" }],
    ["path join", () => join("/a", "b", "c.png"), "plugin:path|join", { paths: ["/a", "b", "c.png"] }],
  ])("%s uses the wire name and argument shape", async (_name, call, cmd, args) => {
    const fake = installFakeShell(() => null);
    await call();
    expect(fake.calls).toEqual([{ cmd, args }]);
  });

  it("hands read_file's bytes over as they come, takes a number list too, and rejects a wrong shape", async () => {
    const raw = Uint8Array.from([104, 105, 255]);
    installFakeShell(() => raw);
    expect(await readFile("/x")).toBe(raw);
    installFakeShell(() => [104, 105, 255]);
    expect(Array.from(await readFile("/x"))).toEqual([104, 105, 255]);
    installFakeShell(() => "not bytes");
    await expect(readFile("/x")).rejects.toMatch(/读取文件失败/);
  });

  it("passes the plug-in's error text through", async () => {
    installFakeShell(() => {
      throw "failed to open file at path: /x with error: No such file or directory";
    });
    await expect(readTextFile("/x")).rejects.toBe("failed to open file at path: /x with error: No such file or directory");
  });

  it("encodes large byte arrays to base64 without overflowing the stack", () => {
    const bytes = new Uint8Array(300_000).map((_, i) => i % 251);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });
});
