import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { moderationEncrypt } from "../../e2e/fakes/providers.mjs";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import { fakeScope } from "../test-fakes";
import { overrideFor } from "./endpointOverrides";
import { moderateImages, type ModerationConfig } from "./moderation";

const PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const PATH = "/api/moderation/image";
const { userId, keyHex } = fakeScope.moderation;
const apiUrl = overrideFor("DEFAULT_MODERATION_URL", `https://moderation.invalid${PATH}`);
const config: ModerationConfig = { apiUrl, userId, keyHex };

let logged: string[] = [];
beforeEach(async () => {
  await fakeScope.clearRequests();
  logged = [];
  for (const level of ["log", "info", "warn", "error", "debug"] as const) {
    vi.spyOn(console, level).mockImplementation((...parts: unknown[]) => {
      logged.push(parts.map(String).join(" "));
    });
  }
});
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
});

async function script(answer: Parameters<typeof fakeScope.script>[0]["answers"][number]): Promise<void> {
  // A scope's newest script wins, so each case simply adds its own.
  await fakeScope.script({ family: "moderation", method: "POST", path: PATH, answers: [answer] });
}

describe("moderateImages", () => {
  it("round-trips through the service, trims the URL and takes an upper-case key", async () => {
    const result = await moderateImages({ apiUrl: ` ${apiUrl}// `, userId, keyHex: ` ${keyHex.toUpperCase()} ` }, [PIXEL]);
    expect(result).toEqual({
      items: [{ asset_url: `asset://fake-${fakeScope.id}-0`, downstream_final_url: expect.any(String), tos_url: expect.any(String) }],
    });
    const [request] = await fakeScope.requests();
    expect(request).toMatchObject({ method: "POST", path: PATH, decrypted: { images: [PIXEL] } });
    expect(request?.headers["content-type"]).toBe("application/json");
    expect(request?.json).toMatchObject({ user_id: userId });
    // Neither the key nor the decrypted record reaches a log line.
    expect(logged.filter((line) => line.toLowerCase().includes(keyHex) || line.includes("asset://"))).toEqual([]);
  });

  it("goes through proxy_fetch_raw on the desktop and passes its failure on", async () => {
    const shell = installFakeShell(async (cmd, args) => {
      if (cmd !== "proxy_fetch_raw") throw `unexpected ${cmd}`;
      const a = args?.args as { url: string; method: string; headers: Record<string, string>; body: string };
      const res = await fetch(a.url, { method: a.method, headers: a.headers, body: a.body });
      return { status: res.status, headers: {}, body: await res.text() };
    });
    await expect(moderateImages(config, [PIXEL])).resolves.toMatchObject({ items: [{ asset_url: `asset://fake-${fakeScope.id}-0` }] });
    expect(shell.calls[0]?.args).toEqual({
      args: { url: apiUrl, method: "POST", headers: { "Content-Type": "application/json" }, body: expect.any(String), timeoutSecs: 120 },
    });

    installFakeShell(() => Promise.reject("Request failed: Connection refused"));
    await expect(moderateImages(config, [PIXEL])).rejects.toThrow(/^Request failed: Connection refused$/);
  });

  it.each([
    ["no URL", { ...config, apiUrl: "  " }, [PIXEL], "素材审核 API URL 未配置"],
    ["a blank user id", { ...config, userId: " " }, [PIXEL], "素材审核 user_id 未配置"],
    ["no key", { ...config, keyHex: "" }, [PIXEL], "素材审核 AES Key 未配置"],
    ["no images", config, [], "images 不能为空"],
    ["a key of 63 digits", { ...config, keyHex: keyHex.slice(1) }, [PIXEL], "AES Key 必须是 64 位 hex 字符串（32字节）"],
    ["a key with a letter past f", { ...config, keyHex: `g${keyHex.slice(1)}` }, [PIXEL], "AES Key 必须是 64 位 hex 字符串（32字节）"],
  ])("refuses %s before sending anything", async (_case, given, images, message) => {
    await expect(moderateImages(given, images)).rejects.toThrow(message);
    expect(await fakeScope.requests()).toEqual([]);
  });

  const html = `<html><body>${"Bad gateway ".repeat(40)}</body></html>`;
  it.each([
    ["500 with a message", { status: 500, json: { message: "busy" } }, "素材审核接口异常 (HTTP 500): busy"],
    ["500 with an error", { status: 500, json: { error: "down" } }, "素材审核接口异常 (HTTP 500): down"],
    ["502 with HTML", { status: 502, text: html }, `素材审核接口异常 (HTTP 502): ${html.slice(0, 300)}`],
    ["503 without a body", { status: 503 }, "素材审核接口异常 (HTTP 503)"],
    ["200 without a body", { status: 200 }, "素材审核请求失败 (HTTP 200)"],
    ["200 that is not JSON", { status: 200, text: "<ok>" }, "素材审核请求失败 (HTTP 200)"],
    ["200 with a message only", { status: 200, json: { message: "额度不足" } }, "额度不足"],
    ["200 with an error record", { status: 200, json: { error: { code: 7 } } }, "素材审核请求失败"],
    ["200 encrypting nothing", { json: { encrypted_data: moderationEncrypt(keyHex, "") } }, "解密失败或结果为空"],
  ])("answers %s with its error text", async (_case, answer, message) => {
    await script(answer);
    await expect(moderateImages(config, [PIXEL])).rejects.toThrow(new Error(message));
  });

  it("reports a reply sealed with another key as a failed decryption", async () => {
    // Both keys fixed: with a random one the wrong-key bytes could by chance be readable text.
    await script({ json: { encrypted_data: moderationEncrypt("ab".repeat(32), '{"items":[]}') } });
    await expect(moderateImages({ ...config, keyHex: "cd".repeat(32) }, [PIXEL])).rejects.toThrow(new Error("解密失败或结果为空"));
  });

  it("throws the parse failure of a decrypted text that is not JSON unchanged", async () => {
    await script({ json: { encrypted_data: moderationEncrypt(keyHex, "not json") } });
    await expect(moderateImages(config, [PIXEL])).rejects.toThrow(SyntaxError);
  });

  it("warns once for plain HTTP off loopback, naming only the origin", async () => {
    installFakeShell(() => ({ status: 200, headers: {}, body: JSON.stringify({ encrypted_data: moderationEncrypt(keyHex, '{"items":[]}') }) }));
    await moderateImages({ ...config, apiUrl: "http://moderation.invalid:8080/api/moderation/image?token=secret" }, [PIXEL]);
    await moderateImages({ ...config, apiUrl: "http://127.0.0.1:9/api/moderation/image" }, [PIXEL]);
    expect(logged).toEqual(["[moderation] 素材审核接口使用未加密的 HTTP: http://moderation.invalid:8080"]);
  });
});
