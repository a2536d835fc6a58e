import { afterEach, describe, expect, it, vi } from "vitest";
import { closeDecision, createCloseHandler } from "./closeConfirmation";

const NOW = 1_000_000_000;

describe("closeDecision", () => {
  it.each<[string, number, number | null, string | null]>([
    ["an empty canvas", 0, null, null],
    ["one node, never autosaved", 1, null, "画布上有 1 个节点，确定要关闭吗？\n\n你还没有保存过工作流！"],
    ["ten nodes, autosaved 299 s ago", 10, NOW - 299_000, null],
    ["ten nodes, autosaved exactly 300 s ago", 10, NOW - 300_000, null],
    ["ten nodes, autosaved 301 s ago", 10, NOW - 301_000, "画布上有 10 个节点，确定要关闭吗？\n\n建议先保存工作流。"],
  ])("%s", (_name, count, saved, message) => {
    const d = closeDecision(count, saved, NOW);
    expect(d.ask ? d.message : null).toBe(message);
  });
});

describe("createCloseHandler", () => {
  afterEach(() => vi.restoreAllMocks());

  function setUp(answer: () => Promise<boolean>, nodes = 1) {
    const calls = { ask: 0, destroy: 0 };
    const handler = createCloseHandler({
      nodeCount: () => nodes,
      lastSaveTime: () => null,
      ask: () => (calls.ask++, answer()),
      destroy: async () => void calls.destroy++,
      now: () => NOW,
    });
    return { handler, calls };
  }

  it("closes an empty canvas without asking", async () => {
    const { handler, calls } = setUp(async () => true, 0);
    await handler();
    expect(calls).toEqual({ ask: 0, destroy: 1 });
  });

  it("keeps the window on cancel, asks again on the next request, closes on ok", async () => {
    let answer = false;
    const { handler, calls } = setUp(async () => answer);
    await handler();
    expect(calls).toEqual({ ask: 1, destroy: 0 });
    answer = true;
    await handler();
    expect(calls).toEqual({ ask: 2, destroy: 1 });
  });

  it("shows one question for requests that arrive while it is open", async () => {
    let release!: (v: boolean) => void;
    const { handler, calls } = setUp(() => new Promise((r) => (release = r)));
    const first = handler();
    await handler();
    expect(calls.ask).toBe(1);
    release(false);
    await first;
  });

  it("closes when the dialog cannot be shown", async () => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const { handler, calls } = setUp(() => Promise.reject("no dialog"));
    await handler();
    expect(calls.destroy).toBe(1);
    expect(err).toHaveBeenCalledWith("Dialog error:", "no dialog");
  });
});
