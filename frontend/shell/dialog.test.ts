import { afterEach, expect, it, vi } from "vitest";
import { confirmAction } from "./dialog";
import { installFakeShell, removeFakeShell } from "./fake-shell";

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

it.each([
  { answer: true, expected: true },
  { answer: false, expected: false },
])("the shell's question dialog answers $answer as a deletion question", async ({ answer, expected }) => {
  const shell = installFakeShell(() => answer);
  const page = vi.spyOn(window, "confirm");
  expect(await confirmAction("删除这一项？")).toBe(expected);
  expect(shell.calls).toEqual([
    { cmd: "plugin:dialog|ask", args: { message: "删除这一项？", kind: "warning", title: "确认删除", okLabel: "删除", cancelLabel: "取消" } },
  ]);
  expect(page).not.toHaveBeenCalled();
});

it("a caller's options replace the deletion labels", async () => {
  const shell = installFakeShell(() => true);
  await confirmAction("拆分？", { title: "发送到分镜", okLabel: "确定" });
  expect(shell.calls[0]?.args).toMatchObject({ title: "发送到分镜", okLabel: "确定", cancelLabel: "取消", kind: "warning" });
});

it.each([
  { name: "a boolean", reply: false, expected: false },
  { name: "a boolean", reply: true, expected: true },
  { name: "a promise", reply: Promise.resolve(false), expected: false },
  { name: "a promise", reply: Promise.resolve(true), expected: true },
])("without the shell the page's confirmation answers as $name ($expected)", async ({ reply, expected }) => {
  vi.spyOn(window, "confirm").mockReturnValue(reply as boolean);
  expect(await confirmAction("删除？")).toBe(expected);
});

it("a failing shell dialog falls back to the page's confirmation", async () => {
  installFakeShell(() => {
    throw new Error("no dialog");
  });
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  const page = vi.spyOn(window, "confirm").mockReturnValue(false);
  expect(await confirmAction("删除？")).toBe(false);
  expect(page).toHaveBeenCalledWith("删除？");
});
