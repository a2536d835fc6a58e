import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../../shell/fake-shell";
import { getEnvironmentConfig, getVelmikProxyServerStatus, initializeEnvironment } from "./environment";
import { createOptimizationTracker } from "./optimizationTracker";

const RUNNING = { running: true, port: 9527, url: "http://127.0.0.1:9527" };

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  delete window.__CORVALENDIX__;
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("environment record", () => {
  it("points at the local proxy only inside the desktop app", () => {
    expect(getEnvironmentConfig()).toEqual({ isDevelopment: false, isVelmik: false, proxyUrl: "https://dashscope.aliyuncs.com", dashscopeProxyPath: "" });
    installFakeShell(() => RUNNING);
    expect(getEnvironmentConfig()).toEqual({ isDevelopment: false, isVelmik: true, proxyUrl: "http://127.0.0.1:9527", dashscopeProxyPath: "/api/proxy" });
  });

  it("status: null in a browser tab and on a failed call", async () => {
    expect(await getVelmikProxyServerStatus()).toBeNull();
    installFakeShell(() => {
      throw new Error("boom");
    });
    expect(await getVelmikProxyServerStatus()).toBeNull();
    expect(console.error).toHaveBeenCalledWith("[Environment] Failed to get proxy server status:", "boom");
  });
});

describe("initializeEnvironment", () => {
  it("finishes at once in a browser tab without asking the backend", async () => {
    const invoke = vi.fn();
    await expect(initializeEnvironment({ invoke })).resolves.toBeNull();
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    // answers per try → tries made, pauses slept, result
    ["ready on the first try", [RUNNING], 1, 0, RUNNING],
    ["not running, then failing, then ready", [{ ...RUNNING, running: false }, "throw", RUNNING], 3, 2, RUNNING],
    ["never ready: ten tries, ten pauses", Array(10).fill("throw"), 10, 10, null],
    ["answers without running: gives up", Array(10).fill(null), 10, 10, null],
  ])("%s", async (_, answers, tries, pauses, want) => {
    installFakeShell(() => RUNNING);
    let n = 0;
    const invoke = vi.fn(async () => {
      const a = answers[n++];
      if (a === "throw") throw new Error("not yet");
      return a;
    }) as never;
    const sleep = vi.fn(async () => undefined);
    await expect(initializeEnvironment({ invoke, sleep })).resolves.toEqual(want);
    expect(n).toBe(tries);
    expect(sleep).toHaveBeenCalledTimes(pauses);
    for (const call of sleep.mock.calls) expect(call).toEqual([500]);
  });

  it("with no proxy, waits 10 × 500 ms on real timers and then goes on", async () => {
    vi.useFakeTimers();
    const shell = installFakeShell(() => {
      throw new Error("Command get_proxy_server_status not allowed by ACL");
    });
    let done = false;
    const p = initializeEnvironment().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(4999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await p;
    expect(shell.calls.map((c) => c.cmd)).toEqual(Array(10).fill("get_proxy_server_status"));
    expect(console.warn).toHaveBeenCalledWith("[Environment] 代理服务器检查失败 (10/10):", "Command get_proxy_server_status not allowed by ACL");
    expect(console.warn).toHaveBeenLastCalledWith("[Environment] 代理服务器启动超时，继续运行");
  });
});

describe("optimisation tracker", () => {
  it("records nothing on an engine without heap figures", () => {
    const t = createOptimizationTracker(() => null);
    t.start();
    expect(t.getSnapshots()).toEqual([]);
    expect(t.end()).toBeNull();
    expect(console.warn).toHaveBeenCalledWith("[OptimizationTracker] 快照数量不足，无法生成报告");
  });

  it("reports the change between the first and the last snapshot", () => {
    const MIB = 1024 * 1024;
    const used = [200 * MIB, 180 * MIB, 150 * MIB];
    let clock = 1000;
    const t = createOptimizationTracker(() => ({ used: used.shift()!, limit: 1000 * MIB }), () => (clock += 500));
    t.start("应用启动");
    t.takeSnapshot("清理后", "释放缓存");
    const r = t.end()!;
    expect(r.memoryChange).toBe(-50 * MIB);
    expect(r.improved).toBe(true);
    expect(r.ratioChange).toBeCloseTo(-0.05);
    const lines = r.summary.split("\n");
    expect(lines).toContain("✅ 改进");
    expect(lines).toContain("  • 绝对值: -50.00 MB");
    expect(lines).toContain("  • 相对值: -5.00 %");
    expect(lines).toContain("  2. 清理后 - 18.00% (180.0MB) - 释放缓存");
    expect(lines).toContain("  • 快照数: 3");
    const csv = t.exportAsCSV().split("\n");
    expect(csv[0]).toBe("时间,标签,内存占用(MB),占用比例(%),备注");
    expect(csv[2]).toMatch(/,清理后,180\.00,18\.00,"释放缓存"$/);
    expect(JSON.parse(t.exportAsJSON())).toHaveLength(3);
    t.clear();
    expect(t.getSnapshots()).toEqual([]);
  });
});
