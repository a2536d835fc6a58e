import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../shell/fake-shell";
import { API_STORAGE_KEYS, ApiConfigStore, getCurrentModelSettings, migrateModelSettings, modelKeyAccount } from "./apiConfigStore";
import { ARK_PROXY_URL, BACKUP_BASE_URL, DEFAULT_BASE_URL, JIMENG_API_CONFIG, type ModelConfig } from "./catalog";
import { loadRealEndpoints } from "./test-realEndpoints";

const entry = (id: string, over: Partial<ModelConfig> = {}): ModelConfig => ({ id, provider: id, modelName: id, type: "Chat", key: "", url: DEFAULT_BASE_URL, ...over });
const storeList = (list: unknown) => localStorage.setItem(API_STORAGE_KEYS.API_CONFIGS, typeof list === "string" ? list : JSON.stringify(list));
const urlOf = (s: ApiConfigStore, id: string) => s.getConfigById(id)?.url;
const storedList = () => JSON.parse(localStorage.getItem(API_STORAGE_KEYS.API_CONFIGS) ?? "[]") as ModelConfig[];

beforeEach(() => localStorage.clear());
afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

describe("load", () => {
  it("drops retired and custom entries, keeps local URLs, resets foreign ones and pins the fixed endpoints", async () => {
    // Under test every relay is on loopback, which the store keeps; the shipped backup relay is foreign.
    const shippedBackup = (await loadRealEndpoints()).BACKUP_BASE_URL;
    storeList([
      entry("deepseek-v3"), entry("mine", { isCustom: true }), entry("gpt-4o", { url: "http://127.0.0.1:9530" }),
      entry("gpt-5-1", { url: shippedBackup }), entry("seedream-4.5", { url: "https://x.test", modelName: "old" }),
    ]);
    const s = new ApiConfigStore();
    expect(s.configs).toHaveLength(91);
    expect(s.getConfigById("deepseek-v3") ?? s.getConfigById("mine")).toBeUndefined();
    expect(urlOf(s, "gpt-4o")).toBe("http://127.0.0.1:9530");
    expect(urlOf(s, "gpt-5-1")).toBe(DEFAULT_BASE_URL);
    expect(s.getConfigById("seedream-4.5")).toMatchObject({ url: ARK_PROXY_URL, modelName: "doubao-seedream-4-5-251128" });
    const saved = storedList();
    expect(saved.find((c) => c.id === "gpt-5-1")?.url).toBe(DEFAULT_BASE_URL);
    expect(saved.some((c) => ["jimeng-5.0", "jimeng-4.6", "jimeng-4.5"].includes(c.id))).toBe(false);
  });

  it.each([
    ["not an array", '{"a":1}', 91],
    ["not JSON", "[oops", 91],
    ["non-records skipped", JSON.stringify([1, null, "x", entry("gpt-4o", { url: "http://localhost:1" })]), 91],
  ])("a stored list that is %s loads the catalog", (_name, raw, count) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    storeList(raw);
    const s = new ApiConfigStore();
    expect(s.configs).toHaveLength(count);
    if (_name !== "non-records skipped") expect(error).toHaveBeenCalledWith("加载 API 配置失败:", expect.anything());
    else expect(urlOf(s, "gpt-4o")).toBe("http://localhost:1");
  });

  it("moves entries to a global relay in memory, never the Jimeng ones", () => {
    localStorage.setItem(API_STORAGE_KEYS.GLOBAL_BASE_URL, "https://other.test");
    const s = new ApiConfigStore();
    for (const id of ["gpt-4o", "seedance-2.0", "mj-v6"]) expect(urlOf(s, id)).toBe("https://other.test");
    for (const id of ["jimeng-4.0", "jimeng-video-3.0", "jimeng-5.0"]) expect(urlOf(s, id)).toBe(JIMENG_API_CONFIG.API_BASE_URL);
    expect(urlOf(s, "seedream-4.0")).toBe(ARK_PROXY_URL);
    expect(storedList().find((c) => c.id === "gpt-4o")?.url).toBe(DEFAULT_BASE_URL);
    localStorage.setItem(API_STORAGE_KEYS.GLOBAL_BASE_URL, DEFAULT_BASE_URL);
    expect(urlOf(new ApiConfigStore(), "gpt-4o")).toBe(DEFAULT_BASE_URL);
  });

  it("keeps memory when a write fails", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const s = new ApiConfigStore();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    const heard = vi.fn();
    s.subscribe(heard);
    s.setJimengSuperResUrl(" http://127.0.0.1:9529// ");
    expect(s.getJimengSuperResUrl()).toBe("http://127.0.0.1:9529");
    expect(error).toHaveBeenCalledWith("保存 API 配置失败:", expect.any(Error));
    expect(heard).toHaveBeenCalled();
  });
});

describe("operations", () => {
  it("switches presets for entries on the default relay only; unknown presets do nothing", () => {
    storeList([entry("gpt-4o", { url: "http://localhost:7" })]);
    const s = new ApiConfigStore();
    const heard = vi.fn();
    s.subscribe(heard);
    s.switchEndpoint("nope");
    expect(heard).not.toHaveBeenCalled();
    expect(localStorage.getItem(API_STORAGE_KEYS.ACTIVE_ENDPOINT)).toBeNull();
    s.switchEndpoint("t8star");
    expect(urlOf(s, "gpt-5-1")).toBe(BACKUP_BASE_URL);
    for (const [id, url] of [["gpt-4o", "http://localhost:7"], ["mj-v6", DEFAULT_BASE_URL], ["jimeng-4.0", JIMENG_API_CONFIG.API_BASE_URL]] as const) expect(urlOf(s, id)).toBe(url);
    expect(s.getActiveEndpoint().id).toBe("t8star");
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("sets a global base trimmed, leaving Jimeng and official entries", () => {
    const s = new ApiConfigStore();
    s.setGlobalBaseUrl(" https://r.test/// ");
    expect(s.getGlobalBaseUrl()).toBe("https://r.test");
    expect(urlOf(s, "seedream-4.5")).toBe("https://r.test");
    expect(urlOf(s, "jimeng-video-3.0")).toBe(JIMENG_API_CONFIG.API_BASE_URL);
    expect(urlOf(s, "veo-3.1-official")).not.toBe("https://r.test");
  });

  it("removes only custom entries, resets to the 87 and falls back to the global key", () => {
    const s = new ApiConfigStore();
    s.removeCustomConfig("gpt-4o");
    expect(s.getConfigById("gpt-4o")).toBeDefined();
    s.addCustomConfig(entry("mine"));
    s.removeCustomConfig("mine");
    expect(s.getConfigById("mine")).toBeUndefined();
    s.globalApiKey = "g";
    expect(s.getEffectiveApiKey("unknown")).toBe("g");
    s.resetToDefaults();
    expect(s.configs).toHaveLength(87);
    s.syncWithDefaults();
    expect(s.configs).toHaveLength(91);
  });
});

describe("model settings", () => {
  it("answers the remembered model's settings and migrates the older defaults once", () => {
    expect(getCurrentModelSettings("Video")).toBeNull();
    localStorage.setItem("selectedVideoModel", JSON.stringify("kling-o1"));
    expect(getCurrentModelSettings("Video")).toEqual({ model: "kling-o1", resolution: "720p", ratio: "16:9" });
    localStorage.clear();
    vi.spyOn(console, "log").mockImplementation(() => {});
    localStorage.setItem("globalImageDefaults", JSON.stringify({ model: "nano-banana", ratio: "4:3" }));
    localStorage.setItem("globalVideoDefaults", "{bad");
    vi.spyOn(console, "error").mockImplementation(() => {});
    migrateModelSettings();
    expect(JSON.parse(localStorage.getItem("modelSettings") ?? "{}")).toEqual({ "nano-banana": { resolution: "1K", ratio: "4:3" } });
    expect(getCurrentModelSettings("Image")).toEqual({ model: "nano-banana", resolution: "1K", ratio: "4:3" });
    expect(localStorage.getItem("modelSettingsMigrated")).toBe("true");
    expect(console.error).toHaveBeenCalledWith("[ModelSettings] Failed to migrate video settings:", expect.anything());
  });
});

describe("secrets", () => {
  function keyring(initial: Record<string, string>, failReads = false) {
    const secrets = new Map(Object.entries(initial));
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const fake = installFakeShell(async (cmd, args) => {
      const a = args as { account: string; secret?: string };
      if (cmd === "plugin:keyring|get") {
        await gate;
        if (failReads) throw "凭据存储不可用";
        return secrets.get(a.account) ?? null;
      }
      if (cmd === "plugin:keyring|set") return void secrets.set(a.account, a.secret ?? "");
      if (cmd === "plugin:keyring|delete") return secrets.delete(a.account);
      throw `unexpected ${cmd}`;
    });
    const writes = () => fake.calls.filter((c) => c.cmd !== "plugin:keyring|get").map((c) => [c.cmd.split("|")[1], (c.args as { account: string }).account]);
    return { secrets, release, writes };
  }

  it("fills keys that arrive late and notifies, while a sync before them writes nothing", async () => {
    const ring = keyring({ [API_STORAGE_KEYS.GLOBAL_KEY]: "sk-global", [modelKeyAccount("gpt-4o")]: "sk-4o", JIMENG_SESSION_ID: "sess" });
    const s = new ApiConfigStore();
    const heard = vi.fn();
    s.subscribe(heard);
    s.syncWithDefaults();
    expect(s.getEffectiveApiKey("gpt-4o")).toBe("");
    ring.release();
    await s.secretsReady;
    expect(s.getEffectiveApiKey("gpt-4o")).toBe("sk-4o");
    expect(s.getEffectiveApiKey("gpt-5-1")).toBe("sk-global");
    expect(s.getConfigById("jimeng-video-3.0")?.key).toBe("sess");
    expect(heard).toHaveBeenCalledTimes(2);
    expect(ring.writes()).toEqual([]);
    expect(ring.secrets.size).toBe(3);
    const stored = Object.values({ ...localStorage }).join("\n");
    expect(stored).not.toMatch(/sk-|sess/);
  });

  it("after a failed read shows the failure, and a setter writes only its own secret; a user clear deletes it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const ring = keyring({}, true);
    const s = new ApiConfigStore();
    ring.release();
    await s.secretsReady;
    expect(s.credentialError).toBe("凭据存储不可用");
    s.setGlobalApiKey("sk-new");
    s.updateConfig("gpt-4o", { key: "sk-own" });
    s.updateConfig("gpt-4o", { url: "http://localhost:3" });
    s.setGlobalApiKey("");
    s.setJimengSessionId("sess");
    s.addCustomConfig(entry("mine", { key: "sk-mine" }));
    s.updateConfigs(s.configs.filter((c) => c.id !== "mine"));
    await s.flushSecrets();
    // Writes of one credential keep their order; different credentials may interleave.
    expect(ring.writes().filter(([, account]) => account === API_STORAGE_KEYS.GLOBAL_KEY)).toEqual([["set", API_STORAGE_KEYS.GLOBAL_KEY], ["delete", API_STORAGE_KEYS.GLOBAL_KEY]]);
    expect(ring.writes().filter(([, account]) => account !== API_STORAGE_KEYS.GLOBAL_KEY)).toEqual([
      ["set", modelKeyAccount("gpt-4o")], ["set", "JIMENG_SESSION_ID"], ["set", modelKeyAccount("mine")], ["delete", modelKeyAccount("mine")],
    ]);
    expect(ring.secrets.has(API_STORAGE_KEYS.GLOBAL_KEY)).toBe(false);
    expect(s.credentialError).toBeNull();
    expect(Object.values({ ...localStorage }).join("\n")).not.toMatch(/sk-|sess/);
  });

  it("keeps what the user typed when the stored value arrives after it", async () => {
    const ring = keyring({ [API_STORAGE_KEYS.GLOBAL_KEY]: "sk-old" });
    const s = new ApiConfigStore();
    s.setGlobalApiKey("sk-typed");
    ring.release();
    await s.secretsReady;
    await s.flushSecrets();
    expect(s.getGlobalApiKey()).toBe("sk-typed");
    expect(ring.secrets.get(API_STORAGE_KEYS.GLOBAL_KEY)).toBe("sk-typed");
  });
});
