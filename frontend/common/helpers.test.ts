// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { getLocalDateString, getLocalISOString, getLocalTimestamp } from "./dates";
import { debounce } from "./debounce";
import { getDisplayProjectName } from "./projectName";

describe("date texts", () => {
  const tz = process.env.TZ;
  afterEach(() => {
    process.env.TZ = tz;
  });

  it("formats local time as compact and standard timestamps", () => {
    const date = new Date(2025, 2, 5, 7, 8, 9);
    expect(getLocalTimestamp(undefined, date)).toBe("20250305_070809");
    expect(getLocalTimestamp("standard", date)).toBe("2025-03-05_07-08-09");
    expect(getLocalDateString(date)).toBe("2025-03-05");
  });

  it.each([
    ["Asia/Kolkata", "2025-03-05T07:08:09.007+05:30"],
    ["America/Caracas", "2025-03-04T21:38:09.007-04:00"],
    ["UTC", "2025-03-05T01:38:09.007+00:00"],
  ])("gives the local ISO text with its offset in %s", (zone, expected) => {
    process.env.TZ = zone;
    expect(getLocalISOString(new Date(Date.UTC(2025, 2, 5, 1, 38, 9, 7)))).toBe(expected);
  });
});

describe("getDisplayProjectName", () => {
  it.each([
    ["C:\\Users\\me\\项目\\分镜.json", undefined, "分镜.json"],
    ["/home/me/projects/ my project ", undefined, "my project"],
    ["plain name", undefined, "plain name"],
    ["a/b/", undefined, "a/b/"],
    ["   ", undefined, "未命名项目"],
    ["", "无标题", "无标题"],
    [null, undefined, "未命名项目"],
  ])("%j gives %j", (input, fallback, expected) => {
    expect(getDisplayProjectName(input, fallback)).toBe(expected);
  });
});

describe("debounce", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("calls once with the latest arguments after a quiet delay, and not at all when cancelled", () => {
    vi.useFakeTimers();
    const fn = vi.fn();
    const d = debounce(fn, 100);
    d(1);
    vi.advanceTimersByTime(60);
    d(2);
    vi.advanceTimersByTime(60);
    expect(fn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(40);
    expect(fn.mock.calls).toEqual([[2]]);
    d(3);
    d.cancel();
    vi.advanceTimersByTime(200);
    expect(fn).toHaveBeenCalledTimes(1);
  });
});
