// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { quietConsole } from "./test-support";

type Mod = typeof import("./blobSerialization");
let s: Mod;

beforeEach(async () => {
  quietConsole();
  vi.resetModules();
  s = await import("./blobSerialization");
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const png = (text: string): string => `data:image/png;base64,${btoa(text)}`;
const nest = (levels: number, leaf: unknown): unknown => {
  let v = leaf;
  for (let i = 0; i < levels; i++) v = { d: v };
  return v;
};

describe("serializeProjectData", () => {
  it("embeds blob and http media as data URLs in a copy", async () => {
    const real = globalThis.fetch;
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string) => (url.startsWith("blob:") ? real(url) : new Response(new Blob(["remote"], { type: "image/webp" })))),
    );
    const blob = URL.createObjectURL(new Blob(["local"], { type: "image/png" }));
    const project = { nodes: [{ content: blob, settings: { ref: "https://x.test/r.webp", text: "plain" } }] };
    const { data, stats } = await s.serializeProjectData(project);
    expect(data.nodes[0]!.content).toBe(`data:image/png;base64,${btoa("local")}`);
    expect(data.nodes[0]!.settings.ref).toBe(`data:image/webp;base64,${btoa("remote")}`);
    expect(data.nodes[0]!.settings.text).toBe("plain");
    expect(project.nodes[0]!.content).toBe(blob);
    expect(stats).toEqual({ converted: 2, skipped: 0, failed: 0 });
  });

  it("counts failed conversions as failures and keeps their URLs", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response("gone", { status: 404, statusText: "Not Found" })));
    const { data, stats } = await s.serializeProjectData({ a: "https://x.test/1.png", b: "https://x.test/2.png" });
    expect(data).toEqual({ a: "https://x.test/1.png", b: "https://x.test/2.png" });
    expect(stats).toEqual({ converted: 0, skipped: 0, failed: 2 });
  });

  it("leaves values nested deeper than the limit unconverted and counts them as skipped", async () => {
    const fetcher = vi.fn(async () => new Response("x"));
    vi.stubGlobal("fetch", fetcher);
    const { data, stats } = await s.serializeProjectData(nest(12, "https://x.test/deep.png"));
    expect(JSON.stringify(data)).toContain("https://x.test/deep.png");
    expect(stats.skipped).toBe(1);
    expect(fetcher).not.toHaveBeenCalled();
  });
});

describe("hydration", () => {
  it("turns media data URLs into blob URLs in place, the same URL for the same text", async () => {
    const media = png("picture");
    const project = { nodes: [{ content: media }, { content: media }], note: "data:text/plain;base64,AAAA" };
    const { data, stats } = await s.hydrateProjectData(project);
    expect(data).toBe(project);
    expect(project.nodes[0]!.content).toMatch(/^blob:/);
    expect(project.nodes[1]!.content).toBe(project.nodes[0]!.content);
    expect(await (await fetch(project.nodes[0]!.content)).text()).toBe("picture");
    expect(project.note).toBe("data:text/plain;base64,AAAA");
    expect(stats).toMatchObject({ converted: 2, failed: 0, totalSize: media.length * 2 });
  });

  it("skips values nested 12 levels deep", async () => {
    const value = nest(12, png("deep"));
    const { stats } = await s.hydrateProjectData(value);
    expect(JSON.stringify(value)).toContain("data:image/png");
    expect(stats).toMatchObject({ converted: 0, skipped: 1 });
  });

  it("counts a data URL that cannot be converted as a failure", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(new TypeError("bad data URL"))));
    const value = { a: "data:image/png;base64,!!!" };
    const { stats } = await s.hydrateProjectData(value);
    expect(value.a).toBe("data:image/png;base64,!!!");
    expect(stats).toMatchObject({ converted: 0, failed: 1 });
  });

  it("streams nodes before connections before history, in batches of five with progress", async () => {
    const order: string[] = [];
    const real = globalThis.fetch;
    vi.stubGlobal("fetch", vi.fn(async (url: string) => (order.push(atob(url.split(",")[1]!)), real(url))));
    const project = {
      history: [{ url: png("h1") }],
      extra: png("e1"),
      connections: [{ thumb: png("c1") }],
      nodes: Array.from({ length: 6 }, (_, i) => ({ content: png(`n${i}`) })),
    };
    const progress: Array<[number, string]> = [];
    const { stats } = await s.hydrateProjectDataStreaming(project, (p, m) => progress.push([p, m]));
    expect(order).toEqual(["n0", "n1", "n2", "n3", "n4", "n5", "c1", "h1", "e1"]);
    expect(progress).toEqual([
      [5, "发现 9 个图片需要转换"],
      [55, "已转换 5/9 个图片"],
      [95, "已转换 9/9 个图片"],
      [95, "图片转换完成"],
    ]);
    expect(stats.converted).toBe(9);
  });
});

describe("synchronous helpers", () => {
  it("keeps small image data URLs and turns large ones into blob URLs", () => {
    const oneMiB = `data:image/png;base64,${"A".repeat(1024 * 1024)}`;
    const threeMiB = `data:image/png;base64,${"A".repeat(3 * 1024 * 1024)}`;
    expect(s.getDisplaySafeImageUrlSync(oneMiB)).toBe(oneMiB);
    expect(s.getDisplaySafeImageUrlSync(threeMiB)).toMatch(/^blob:/);
    expect(s.getDisplaySafeImageUrlSync("https://x.test/a.png")).toBe("https://x.test/a.png");
  });

  it.each([
    ["data:image/png;base64,AA AA\nAA==", "data:image/png;base64,AAAAAA=="],
    ["data:;base64,AAAA", "data:;base64,AAAA"],
    ["data:image/png;base64,@@@@", "data:image/png;base64,@@@@"],
    ["data:image/svg+xml,<svg/>", "data:image/svg+xml,<svg/>"],
    ["https://x.test/a.png", "https://x.test/a.png"],
  ])("normalizeDataUrl(%j) is %j", (input, output) => {
    expect(s.normalizeDataUrl(input)).toBe(output);
  });

  it("makes blob URLs synchronously and leaves what it cannot decode", async () => {
    const url = s.dataUrlToBlobUrlSync(png("sync"));
    expect(await (await fetch(url)).text()).toBe("sync");
    expect(s.dataUrlToBlobUrlSync("data:image/png;base64,@@@")).toBe("data:image/png;base64,@@@");
  });

  it("finds and measures embedded media", () => {
    const media = png("x");
    expect(s.containsBase64Media({ a: [media] })).toBe(true);
    expect(s.containsBase64Media({ pad: "y".repeat(60_000), a: media })).toBe(false);
    expect(s.estimateBase64Size({ a: media, b: media, c: "data:video/mp4;base64,AA" })).toBe(media.length * 2);
  });

  it("hashes with 32-bit FNV-1a", () => {
    expect(s.fnv1a("")).toBe("811c9dc5");
    expect(s.fnv1a("a")).toBe("e40c292c");
  });
});
