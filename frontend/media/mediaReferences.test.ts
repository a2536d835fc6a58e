import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeScope } from "../test-fakes";
import { contentStore, createRef } from "./contentStore";
import { parseDataUrlByHand, resolveMediaBlob } from "./mediaReferences";
import { recordConsole } from "./test-support";

const relay = fakeScope.endpoints.DEFAULT_BASE_URL;
const HELLO_B64 = Buffer.from("hello").toString("base64");

let logged: string[] = [];
beforeEach(() => {
  logged = recordConsole();
  return () => vi.restoreAllMocks();
});

const textOf = async (blob: Blob) => ({ type: blob.type, text: await blob.text() });

describe("resolveMediaBlob", () => {
  it("fails with the text of each kind of reference", async () => {
    await fakeScope.script({ family: "relay", method: "GET", path: "/media/missing.png", answers: [{ status: 404 }] });
    const ftp = `ftp://example.invalid/${"a".repeat(80)}`;
    const cases: [string, string | RegExp][] = [
      ["content_ref:nope-1", "content_ref 解析失败: content_ref 不存在: nope-1"],
      [ftp, `不支持的 URL 类型: ${ftp.slice(0, 50)}...`],
      ["canvas-node:board-1", "不支持的 URL 类型: canvas-node:board-1..."],
      ["CONTENT_REF:x", "不支持的 URL 类型: CONTENT_REF:x..."],
      [`${relay}/media/missing.png`, "HTTP URL 获取失败: HTTP 404: Not Found"],
      ["blob:http://127.0.0.1/gone", /^Blob URL 已失效或无法访问，请使用原始URL或从缓存重新加载: ./],
      ["data:no-comma-here", "Base64 data URL 转换失败: 无法解析 base64 data URL 格式"],
    ];
    for (const [reference, message] of cases) {
      await expect(resolveMediaBlob(reference), reference).rejects.toThrow(message);
    }
    expect(logged.some((l) => l.startsWith("warn [getBlobFromUrl] Fetch data URL 失败，尝试手动解析:"))).toBe(true);
    expect(logged.some((l) => l.startsWith("error [getBlobFromUrl] 手动解析 base64 失败:"))).toBe(true);
  });

  it("gives the bytes of web URLs, data URLs and stored contents, following a content to its URL", async () => {
    await fakeScope.script({ family: "relay", method: "GET", path: "/media/hello.txt", answers: [{ status: 200, headers: { "content-type": "text/plain" }, base64: HELLO_B64 }] });
    const web = `${relay}/media/hello.txt`;
    const data = `data:text/plain;base64,${HELLO_B64}`;
    const viaUrl = createRef(await contentStore.store(web));
    const viaData = createRef(await contentStore.store(data));
    for (const reference of [web, data, viaUrl, viaData]) {
      // Blobs that are no images pass the downscaler untouched.
      expect(await textOf(await resolveMediaBlob(reference)), reference).toEqual({ type: "text/plain", text: "hello" });
    }
  });

  it("hands a content's own failure on inside the content_ref text", async () => {
    const inner = createRef(await contentStore.store("ftp://example.invalid/x"));
    await expect(resolveMediaBlob(inner)).rejects.toThrow("content_ref 解析失败: 不支持的 URL 类型: ftp://example.invalid/x...");
  });
});

describe("parseDataUrlByHand", () => {
  it.each([
    ["data:text/plain;base64," + HELLO_B64, "text/plain"],
    ["data:text/plain," + HELLO_B64, "text/plain"],
    ["data:text/plain;charset=utf-8," + HELLO_B64, "text/plain"],
    ["data:," + HELLO_B64, "application/octet-stream"],
  ])("decodes %s", async (text, type) => {
    expect(await textOf(parseDataUrlByHand(text))).toEqual({ type, text: "hello" });
  });

  it("refuses a text without a comma after its first character, and data that is not Base64", () => {
    expect(() => parseDataUrlByHand("data:image/png")).toThrow("无法解析 base64 data URL 格式");
    expect(() => parseDataUrlByHand(",abc")).toThrow("无法解析 base64 data URL 格式");
    expect(() => parseDataUrlByHand("data:text/plain,***")).toThrow();
  });
});
