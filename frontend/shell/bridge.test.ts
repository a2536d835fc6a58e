import { afterEach, describe, expect, it, vi } from "vitest";
import { currentWindowLabel, emit, invoke, isDesktop, listen, SHELL_UNAVAILABLE } from "./bridge";
import { installFakeShell, removeFakeShell } from "./fake-shell";

afterEach(removeFakeShell);

describe("invoke", () => {
  it("passes the command and its arguments through and resolves with the answer", async () => {
    const fake = installFakeShell((cmd, args) => ({ cmd, args }));
    const args = { filePath: "/tmp/a.png", nested: { n: 1 } };

    await expect(invoke("read_file", args)).resolves.toEqual({ cmd: "read_file", args });
    await invoke("plugin:app|version");

    expect(fake.calls).toEqual([
      { cmd: "read_file", args },
      { cmd: "plugin:app|version", args: undefined },
    ]);
  });

  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  it.each<[string, unknown, string]>([
    ["a plain string stays as it is", "Command foo not allowed by ACL", "Command foo not allowed by ACL"],
    ["an Error becomes its message", new Error("创建目录失败: 权限不足"), "创建目录失败: 权限不足"],
    ["an object with a message becomes the message", { message: "bad" }, "bad"],
    ["another object becomes its JSON", { code: 7 }, '{"code":7}'],
    ["an unserialisable object still becomes a text", cyclic, "[object Object]"],
    ["undefined becomes a generic text", undefined, "未知错误"],
  ])("rejects with a string: %s", async (_name, reason, text) => {
    installFakeShell(() => Promise.reject(reason));
    const outcome = await invoke("any_command").then(
      () => "resolved",
      (e: unknown) => e,
    );
    expect(outcome).toBe(text);
  });

  it("normalises a synchronous throw of the shell too", async () => {
    installFakeShell(() => {
      throw new TypeError("cyclic args");
    });
    await expect(invoke("x")).rejects.toBe("cyclic args");
  });
});

describe("browser mode (no shell object)", () => {
  it("reports no desktop and rejects invoke with a clear text naming the command", async () => {
    expect(isDesktop()).toBe(false);
    expect(currentWindowLabel()).toBeNull();
    await expect(invoke("plugin:app|version")).rejects.toBe(`${SHELL_UNAVAILABLE}: plugin:app|version`);
  });

  it("keeps listen and emit harmless", async () => {
    const unlisten = await listen("corvalendix:ping", () => {});
    expect(() => unlisten()).not.toThrow();
    await expect(emit("corvalendix:ping", 1)).resolves.toBeUndefined();
  });
});

describe("events", () => {
  it("delivers payloads to the handler until the returned unlisten is called", async () => {
    const fake = installFakeShell(() => null, "main");
    expect(isDesktop()).toBe(true);
    expect(currentWindowLabel()).toBe("main");

    const seen: unknown[] = [];
    const unlisten = await listen<{ n: number }>("project-progress", (p) => seen.push(p));
    fake.deliver("project-progress", { n: 1 });
    fake.deliver("other-event", { n: 99 });
    fake.deliver("project-progress", { n: 2 });
    expect(seen).toEqual([{ n: 1 }, { n: 2 }]);

    unlisten();
    await vi.waitFor(() => expect(fake.listenerCount("project-progress")).toBe(0));
    fake.deliver("project-progress", { n: 3 });
    expect(seen).toEqual([{ n: 1 }, { n: 2 }]);
  });

  it("rejects listen with a string when the shell refuses the subscription", async () => {
    const fake = installFakeShell(() => null);
    fake.listen = () => Promise.reject(new Error("Command plugin:event|listen not allowed by ACL"));
    await expect(listen("x", () => {})).rejects.toBe("Command plugin:event|listen not allowed by ACL");
  });

  it("emits through the shell with the payload", async () => {
    const fake = installFakeShell(() => null);
    await emit("corvalendix:ping", { hello: "世界" });
    expect(fake.calls).toEqual([
      { cmd: "plugin:event|emit", args: { event: "corvalendix:ping", payload: { hello: "世界" } } },
    ]);
  });
});
