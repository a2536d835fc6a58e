import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, type FakeScope } from "../../../../e2e/fakes/providers.mjs";
import { fakeScope } from "../../../test-fakes";
import { configLine, createSeedanceRole, missingSettingsText, newRoleId, roleFromReply, type SeedanceRole } from "./seedanceRoles";

const KEY = "a".repeat(64);

describe("the moderation settings", () => {
  it.each([
    [{ url: "", userId: "", key: "" }, "素材审核配置缺失：URL / USER ID / AES KEY。当前读取：URL=(空)，USER ID=(空)，AES KEY 长度=0"],
    [{ url: "https://m.example", userId: "", key: KEY }, "素材审核配置缺失：USER ID。当前读取：URL=https://m.example，USER ID=(空)，AES KEY 长度=64"],
    [{ url: "https://m.example", userId: "u1", key: "" }, "素材审核配置缺失：AES KEY。当前读取：URL=https://m.example，USER ID=u1，AES KEY 长度=0"],
    [{ url: "https://m.example", userId: "u1", key: KEY }, null],
  ])("%j", (settings, text) => expect(missingSettingsText(settings)).toBe(text));

  it("shows the key only by its length", () => {
    const line = configLine({ url: "", userId: "u1", key: KEY });
    expect(line).toBe("URL: (空) · USER: u1 · KEYLEN: 64");
    expect(line).not.toContain(KEY);
  });
});

describe("a role from a moderation reply", () => {
  it.each([
    ["prefers the final URL", { asset_url: "asset://a", downstream_final_url: "https://f", tos_url: "https://t" }, "https://f"],
    ["then the TOS URL", { asset_url: "asset://a", tos_url: "https://t" }, "https://t"],
    ["else keeps the picked picture", { asset_url: "asset://a" }, "data:image/png;base64,AA"],
  ])("%s", (_name, item, preview) => {
    const role = roleFromReply({ items: [item] }, "data:image/png;base64,AA", "  ", "r1", 5);
    expect(role).toEqual({ id: "r1", name: "新角色", previewImageUrl: preview, assetUrl: "asset://a", status: "approved", createdAt: 5 });
  });

  it("refuses a reply without an asset address, and names roles by time and six base-36 letters", () => {
    expect(() => roleFromReply({ items: [{ tos_url: "x" }] }, "p", "n", "r", 1)).toThrow("审核接口未返回 asset_url");
    expect(() => roleFromReply({}, "p", "n", "r", 1)).toThrow("审核接口未返回 asset_url");
    expect(newRoleId(1700000000000)).toMatch(/^seedance-role-1700000000000-[0-9a-z]{6}$/);
  });
});

describe("creating a role through the moderation service", () => {
  let scope: FakeScope;
  beforeEach(async () => {
    scope = await createScope(fakeScope.origin, { moderation: { userId: "u-7", keyHex: KEY } });
  });
  afterEach(async () => {
    vi.restoreAllMocks();
    await scope.remove();
  });
  const keep = (role: SeedanceRole) => Promise.resolve(role);

  it("sends the picture encrypted and keeps the answer's asset address", async () => {
    const settings = () => Promise.resolve({ url: scope.endpoints.DEFAULT_MODERATION_URL, userId: "u-7", key: KEY });
    const role = await createSeedanceRole("data:image/png;base64,AA", "阿青", { settings, copies: keep, now: () => 42 });
    expect(role).toMatchObject({ name: "阿青", assetUrl: `asset://fake-${scope.id}-0`, status: "approved", createdAt: 42 });
    expect(role.id).toMatch(/^seedance-role-42-/);
    const [sent] = await scope.requests();
    expect(sent?.decrypted).toEqual({ images: ["data:image/png;base64,AA"] });
    expect(sent?.body).not.toContain(KEY);
  });

  it("refuses before sending without a picture or with a missing setting", async () => {
    const settings = () => Promise.resolve({ url: scope.endpoints.DEFAULT_MODERATION_URL, userId: "", key: KEY });
    await expect(createSeedanceRole(null, "n", { settings })).rejects.toThrow("请先选择角色图片");
    await expect(createSeedanceRole("data:image/png;base64,AA", "n", { settings })).rejects.toThrow(/^素材审核配置缺失：USER ID。.*USER ID=\(空\)/);
    expect(await scope.requests()).toEqual([]);
  });
});
