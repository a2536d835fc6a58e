// What the user configured for talking to the AI services: the working model list, the global key
// and base URL, the endpoint preset and the Jimeng options. Secrets live in the system credential
// store and arrive shortly after start; everything else persists in browser storage.
import { useEffect, useState } from "react";
import { readCredential, removeCredential, writeCredential } from "../canvas/credentials";
import { deleteSecret, errorText, getSecret, isDesktop, setSecret, SHELL_UNAVAILABLE } from "../shell";
import {
  ARK_PROXY_URL, copyConfig, DASHSCOPE_PROXY_URL, DEFAULT_BASE_URL, DEFAULT_ENDPOINT_PRESET, DEFAULT_MODEL_CONFIGS, ENDPOINT_PRESETS, GEMINI_API_BASE_URL, GRSAI_BASE_URL,
  JIMENG_API_CONFIG, RETIRED_MODEL_IDS, SEEDANCE2_RELAY_URL, SEEDANCE_API_CONFIGS, type EndpointPreset, type ModelConfig,
} from "./catalog";
import { SUPER_RESOLUTION_PROXY_URL } from "./endpoints";
import { isGeminiImageOfficialModel, isGrsaiModel } from "./modelFamilies";

export { getCurrentModelSettings, getDefaultResolutionForModel, getModelSettings, migrateModelSettings } from "./modelSettings";

export const API_STORAGE_KEYS = Object.freeze({
  API_CONFIGS: "corvalendix_api_configs",
  GLOBAL_KEY: "corvalendix_global_key",
  GLOBAL_BASE_URL: "corvalendix_global_base_url",
  ACTIVE_ENDPOINT: "corvalendix_active_endpoint",
  JIMENG_SESSION: JIMENG_API_CONFIG.SESSION_STORAGE_KEY,
  JIMENG_USE_LOCAL: JIMENG_API_CONFIG.USE_LOCAL_FILE_KEY,
  JIMENG_SUPER_RESOLUTION_URL: "corvalendix_jimeng_super_resolution_url",
  JIMENG_SUPER_RESOLUTION_API_KEY: "corvalendix_jimeng_super_resolution_api_key",
});

/** The credential that holds one model's own key. */
export const modelKeyAccount = (id: string): string => `corvalendix_model_key_${id}`;

const DASHSCOPE_IDS = ["z-image-official", "wan-2.6-official", "wan-2.6-image-official"];
const ARK_IDS = [
  "seedance-1.5-pro", "seedance-1-0-pro", "seedance-1-0-pro-fast", "seedance-1-0-lite-t2v", "seedance-1-0-lite-i2v", "doubao-seed-2-0-pro-260215",
  "seedream-4.5", "seedream-4.0",
];
const VEO_OFFICIAL_IDS = ["veo-3.1-official", "veo-3.1-fast-official"];
const JIMENG_IMAGE_IDS = ["jimeng-5.0", "jimeng-4.6", "jimeng-4.5", "jimeng-4.1", "jimeng-3.1"];
const UNSTORED_IDS = ["jimeng-5.0", "jimeng-4.6", "jimeng-4.5"];
const ARK_MODEL_NAMES: Readonly<Record<string, string>> = { "seedream-4.5": "doubao-seedream-4-5-251128", "seedream-4.0": "doubao-seedream-4-0-250828" };

const isOfficialGoogle = (id: string) => isGeminiImageOfficialModel(id) || VEO_OFFICIAL_IDS.includes(id);
const trimUrl = (url: string | null | undefined) => (url ?? "").trim().replace(/\/+$/, "");

function isConfigRecord(value: unknown): value is ModelConfig {
  return typeof value === "object" && value !== null && typeof (value as { id?: unknown }).id === "string";
}

type Secret = { kind: "global" } | { kind: "jimeng" } | { kind: "superres" } | { kind: "model"; id: string };

const accountOf = (s: Secret): string =>
  s.kind === "global" ? API_STORAGE_KEYS.GLOBAL_KEY
  : s.kind === "jimeng" ? "JIMENG_SESSION_ID"
  : s.kind === "superres" ? API_STORAGE_KEYS.JIMENG_SUPER_RESOLUTION_API_KEY
  : modelKeyAccount(s.id);

// The Jimeng session id is the canvas's own credential entry, shared rather than duplicated.
function readSecret(s: Secret): Promise<string | null> {
  return s.kind === "jimeng" ? readCredential("JIMENG_SESSION_ID") : getSecret(accountOf(s));
}

function writeSecret(s: Secret, value: string): Promise<unknown> {
  if (s.kind === "jimeng") return value ? writeCredential("JIMENG_SESSION_ID", value) : removeCredential("JIMENG_SESSION_ID");
  return value ? setSecret(accountOf(s), value) : deleteSecret(accountOf(s));
}

export class ApiConfigStore {
  static readonly JIMENG_SUPER_RES_DEFAULT_URL = SUPER_RESOLUTION_PROXY_URL;

  configs: ModelConfig[] = [];
  globalApiKey = "";
  globalBaseUrl = "";
  activeEndpointId = "comfly";
  jimengSessionId = "";
  jimengUseLocalFile = true;
  jimengSuperResUrl = "";
  jimengSuperResApiKey = "";
  listeners = new Set<() => void>();
  /** The credential store's last failure text, shown beside the key fields; null while it works. */
  credentialError: string | null = null;
  /** Settles once the stored secrets have been read (or failed to be). */
  readonly secretsReady: Promise<void>;
  // Secrets the user changed since start: a read that arrives later must not undo them.
  private readonly touched = new Set<string>();
  // Writes of one credential run in call order.
  private readonly pendingWrites = new Map<string, Promise<unknown>>();

  constructor() {
    this.loadFromStorage();
    this.secretsReady = this.fillSecrets();
  }

  loadFromStorage(): void {
    try {
      // 1-3: the stored list (keys arrive from the credential store later), without retired ids, rebuilt on the catalog.
      let list = this.readStoredList().filter((c) => !RETIRED_MODEL_IDS.includes(c.id));
      list = this.ensureDefaultModels(list);
      // 4: Jimeng entries carry the session id.
      list = list.map((c) => (this.isJimengConfig(c) ? { ...c, key: this.jimengSessionId } : c));
      // 5
      const fixed = this.fixBaseUrls(list);
      this.configs = fixed.configs;
      if (fixed.hasChanges) this.saveConfigsOnly(this.configs);
      // 6
      this.globalBaseUrl = localStorage.getItem(API_STORAGE_KEYS.GLOBAL_BASE_URL) || DEFAULT_BASE_URL;
      // 7: local and relay endpoints that only one address can serve.
      this.configs = this.configs.map((c) => {
        if (c.id === "seedance-2.0") return { ...c, url: SEEDANCE2_RELAY_URL, modelName: "doubao-seedance-2.0" };
        if (DASHSCOPE_IDS.includes(c.id)) return { ...c, url: DASHSCOPE_PROXY_URL };
        if (ARK_IDS.includes(c.id)) return { ...c, url: ARK_PROXY_URL, ...(ARK_MODEL_NAMES[c.id] && { modelName: ARK_MODEL_NAMES[c.id] }) };
        return c;
      });
      this.saveConfigsOnly(this.configs);
      // 8: a global relay applies in memory only. Every Jimeng entry stays local: its key is the session id.
      if (this.globalBaseUrl && this.globalBaseUrl !== DEFAULT_BASE_URL) {
        const base = this.globalBaseUrl;
        this.configs = this.configs.map((c) => (this.keepsOwnUrlOnGlobalBase(c) || ARK_IDS.includes(c.id) || isGrsaiModel(c.id) ? c : { ...c, url: base }));
      }
      // 9
      this.activeEndpointId = localStorage.getItem(API_STORAGE_KEYS.ACTIVE_ENDPOINT) || "comfly";
      const useLocal = localStorage.getItem(API_STORAGE_KEYS.JIMENG_USE_LOCAL);
      this.jimengUseLocalFile = useLocal === null ? true : useLocal === "true";
      this.jimengSuperResUrl = localStorage.getItem(API_STORAGE_KEYS.JIMENG_SUPER_RESOLUTION_URL) || "";
    } catch (error) {
      console.error("加载 API 配置失败:", error);
      this.configs = DEFAULT_MODEL_CONFIGS.map(copyConfig);
    }
  }

  // A broken stored list loads the catalog instead; the rest of the load goes on.
  private readStoredList(): ModelConfig[] {
    const raw = localStorage.getItem(API_STORAGE_KEYS.API_CONFIGS);
    if (raw === null) return DEFAULT_MODEL_CONFIGS.map(copyConfig);
    try {
      const parsed: unknown = JSON.parse(raw);
      if (!Array.isArray(parsed)) throw new Error("stored model list is not a JSON array");
      return parsed.filter(isConfigRecord).map((c) => ({ ...c, key: "" }));
    } catch (error) {
      console.error("加载 API 配置失败:", error);
      return DEFAULT_MODEL_CONFIGS.map(copyConfig);
    }
  }

  saveConfigsOnly(list: readonly ModelConfig[]): void {
    const stored = list.filter((c) => !UNSTORED_IDS.includes(c.id)).map((c) => ({ ...c, key: "" }));
    this.writeStorage(() => localStorage.setItem(API_STORAGE_KEYS.API_CONFIGS, JSON.stringify(stored)));
  }

  /** Writes every field but the secrets: those are written by the setters that change them. */
  saveToStorage(): void {
    this.saveConfigsOnly(this.configs);
    this.writeStorage(() => {
      localStorage.setItem(API_STORAGE_KEYS.GLOBAL_BASE_URL, this.globalBaseUrl);
      localStorage.setItem(API_STORAGE_KEYS.ACTIVE_ENDPOINT, this.activeEndpointId);
      localStorage.setItem(API_STORAGE_KEYS.JIMENG_USE_LOCAL, String(this.jimengUseLocalFile));
      localStorage.setItem(API_STORAGE_KEYS.JIMENG_SUPER_RESOLUTION_URL, this.jimengSuperResUrl);
    });
  }

  private writeStorage(write: () => void): void {
    try {
      write();
    } catch (error) {
      console.error("保存 API 配置失败:", error);
    }
  }

  ensureDefaultModels(list: readonly ModelConfig[]): ModelConfig[] {
    const withAdded = [...list, ...SEEDANCE_API_CONFIGS.filter((a) => !list.some((c) => c.id === a.id))];
    const byId = new Map(withAdded.map((c) => [c.id, c]));
    const keyOf = (c: ModelConfig) => byId.get(c.id)?.key || c.key;
    const catalog = DEFAULT_MODEL_CONFIGS.map((d): ModelConfig => {
      const stored = byId.get(d.id);
      const entry = { ...copyConfig(d), key: keyOf(d) };
      if (d.id === "seedance-2.0") return { ...entry, url: SEEDANCE2_RELAY_URL, modelName: "doubao-seedance-2.0" };
      if (DASHSCOPE_IDS.includes(d.id)) return { ...entry, url: DASHSCOPE_PROXY_URL };
      if (isOfficialGoogle(d.id)) return { ...entry, url: GEMINI_API_BASE_URL };
      if (ARK_IDS.includes(d.id)) return { ...entry, url: ARK_PROXY_URL };
      if (isGrsaiModel(d.id)) return { ...entry, url: GRSAI_BASE_URL };
      return { ...entry, url: stored?.url || d.url };
    });
    return [...catalog, ...SEEDANCE_API_CONFIGS.map((a) => ({ ...copyConfig(a), key: keyOf(a) }))];
  }

  isJimengConfig(config: Pick<ModelConfig, "id" | "provider">): boolean {
    return config.id.includes("jimeng") || (config.provider ?? "").includes("Jimeng");
  }

  isLocalUrl(url: string | null | undefined): boolean {
    if (!url) return false;
    const u = url.trim().toLowerCase();
    return u.includes("localhost") || u.includes("127.0.0.1") || u.startsWith("file://");
  }

  fixBaseUrls(list: readonly ModelConfig[]): { configs: ModelConfig[]; hasChanges: boolean } {
    let hasChanges = false;
    const configs = list.map((c) => {
      if (DASHSCOPE_IDS.includes(c.id) || isOfficialGoogle(c.id) || isGrsaiModel(c.id)) return c;
      if (c.url && !this.isLocalUrl(c.url) && c.url !== DEFAULT_BASE_URL) {
        hasChanges = true;
        return { ...c, url: DEFAULT_BASE_URL };
      }
      return c;
    });
    return { configs, hasChanges };
  }

  getConfigs(): ModelConfig[] {
    return [...this.configs];
  }

  getConfigsByType(type: ModelConfig["type"]): ModelConfig[] {
    return this.configs.filter((c) => c.type === type);
  }

  getConfigById(id: string): ModelConfig | undefined {
    return this.configs.find((c) => c.id === id);
  }

  getGlobalApiKey(): string {
    return this.globalApiKey;
  }

  getGlobalBaseUrl(): string {
    return this.globalBaseUrl || DEFAULT_BASE_URL;
  }

  getEffectiveApiKey(id: string): string {
    return this.getConfigById(id)?.key || this.globalApiKey;
  }

  getEndpoints(): EndpointPreset[] {
    return ENDPOINT_PRESETS.map((p) => ({ ...p }));
  }

  getActiveEndpoint(): EndpointPreset {
    return ENDPOINT_PRESETS.find((p) => p.id === this.activeEndpointId) ?? DEFAULT_ENDPOINT_PRESET;
  }

  getJimengSessionId(): string {
    return this.jimengSessionId;
  }

  getJimengUseLocalFile(): boolean {
    return this.jimengUseLocalFile;
  }

  getJimengSuperResUrl(): string {
    return this.jimengSuperResUrl || ApiConfigStore.JIMENG_SUPER_RES_DEFAULT_URL;
  }

  getJimengSuperResApiKey(): string {
    return this.jimengSuperResApiKey || "";
  }

  updateConfig(id: string, changes: Partial<ModelConfig>): void {
    const before = this.getConfigById(id);
    this.configs = this.configs.map((c) => (c.id === id ? { ...c, ...changes } : c));
    if (before && changes.key !== undefined) this.keyChanged(before, changes.key);
    this.commit();
  }

  updateConfigs(list: ModelConfig[]): void {
    const before = new Map(this.configs.map((c) => [c.id, c]));
    this.configs = [...list];
    for (const c of list) {
      const old = before.get(c.id);
      if (old) this.keyChanged(old, c.key);
      else if (c.key) this.keyChanged({ ...c, key: "" }, c.key);
      before.delete(c.id);
    }
    // A model the user removed takes its key with it.
    for (const gone of before.values()) if (gone.key) this.keyChanged(gone, "");
    this.commit();
  }

  syncWithDefaults(): void {
    this.configs = this.ensureDefaultModels(this.configs);
    this.commit();
  }

  setGlobalApiKey(key: string): void {
    this.globalApiKey = key ?? "";
    this.storeSecret({ kind: "global" }, this.globalApiKey);
    this.commit();
  }

  switchEndpoint(presetId: string): void {
    const preset = ENDPOINT_PRESETS.find((p) => p.id === presetId);
    if (!preset) return;
    this.activeEndpointId = preset.id;
    if (preset.baseUrl) {
      this.configs = this.configs.map((c) => {
        const stays = this.isJimengConfig(c) || c.id === "mj-v6" || DASHSCOPE_IDS.includes(c.id) || isOfficialGoogle(c.id) || (c.url && c.url !== DEFAULT_BASE_URL);
        return stays ? c : { ...c, url: preset.baseUrl };
      });
    }
    this.commit();
  }

  setGlobalBaseUrl(url: string): void {
    const base = trimUrl(url);
    this.globalBaseUrl = base;
    this.configs = this.configs.map((c) => (this.keepsOwnUrlOnGlobalBase(c) ? c : { ...c, url: base }));
    this.commit();
  }

  // Entries a global relay never moves: their own services (and the Jimeng session id) stay there.
  private keepsOwnUrlOnGlobalBase(c: ModelConfig): boolean {
    return JIMENG_IMAGE_IDS.includes(c.id) || this.isJimengConfig(c) || DASHSCOPE_IDS.includes(c.id) || isOfficialGoogle(c.id);
  }

  setJimengSessionId(id: string): void {
    this.jimengSessionId = id ?? "";
    this.configs = this.configs.map((c) => (this.isJimengConfig(c) ? { ...c, key: this.jimengSessionId } : c));
    this.storeSecret({ kind: "jimeng" }, this.jimengSessionId);
    this.commit();
  }

  setJimengUseLocalFile(on: boolean): void {
    this.jimengUseLocalFile = on;
    this.commit();
  }

  setJimengSuperResUrl(url: string): void {
    this.jimengSuperResUrl = trimUrl(url);
    this.commit();
  }

  setJimengSuperResApiKey(key: string): void {
    this.jimengSuperResApiKey = key ?? "";
    this.storeSecret({ kind: "superres" }, this.jimengSuperResApiKey);
    this.commit();
  }

  addCustomConfig(config: ModelConfig): void {
    this.configs = [...this.configs, { ...config, isCustom: true }];
    if (config.key) this.keyChanged({ ...config, key: "" }, config.key);
    this.commit();
  }

  removeCustomConfig(id: string): void {
    const entry = this.getConfigById(id);
    if (!entry?.isCustom) return;
    this.configs = this.configs.filter((c) => c.id !== id);
    if (entry.key) this.keyChanged(entry, "");
    this.commit();
  }

  resetToDefaults(): void {
    for (const c of this.configs) if (c.key) this.keyChanged(c, "");
    this.configs = DEFAULT_MODEL_CONFIGS.map(copyConfig);
    this.activeEndpointId = "comfly";
    this.commit();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  notifyListeners(): void {
    for (const listener of [...this.listeners]) listener();
  }

  private commit(): void {
    this.saveToStorage();
    this.notifyListeners();
  }

  // A model's own key is its credential, except on Jimeng entries whose key is the shared session id.
  private keyChanged(before: ModelConfig, key: string | undefined): void {
    if (this.isJimengConfig(before) || (before.key ?? "") === (key ?? "")) return;
    this.storeSecret({ kind: "model", id: before.id }, key ?? "");
  }

  private storeSecret(secret: Secret, value: string): void {
    const account = accountOf(secret);
    this.touched.add(account);
    if (!isDesktop()) {
      this.setCredentialError(SHELL_UNAVAILABLE);
      return;
    }
    const previous = this.pendingWrites.get(account) ?? Promise.resolve();
    const write = previous
      .then(() => writeSecret(secret, value))
      .then(
        () => this.setCredentialError(null),
        (reason: unknown) => {
          console.error("[ApiConfig] 凭据保存失败:", account, errorText(reason));
          this.setCredentialError(errorText(reason));
        },
      );
    this.pendingWrites.set(account, write);
    void write.finally(() => {
      if (this.pendingWrites.get(account) === write) this.pendingWrites.delete(account);
    });
  }

  /** Settles after every credential write started so far. */
  async flushSecrets(): Promise<void> {
    await Promise.all([...this.pendingWrites.values()]);
  }

  private setCredentialError(text: string | null): void {
    if (this.credentialError === text) return;
    this.credentialError = text;
    this.notifyListeners();
  }

  private async fillSecrets(): Promise<void> {
    if (!isDesktop()) {
      this.credentialError = SHELL_UNAVAILABLE;
      return;
    }
    const secrets: Secret[] = [
      { kind: "global" }, { kind: "jimeng" }, { kind: "superres" },
      ...this.configs.filter((c) => !this.isJimengConfig(c)).map((c): Secret => ({ kind: "model", id: c.id })),
    ];
    let failure: string | null = null;
    const found = await Promise.all(
      secrets.map((s) =>
        readSecret(s).then(
          (value) => [s, value ?? ""] as const,
          (reason: unknown) => {
            failure = errorText(reason);
            return [s, null] as const;
          },
        ),
      ),
    );
    if (failure) console.error("[ApiConfig] 凭据读取失败:", failure);
    for (const [s, value] of found) if (value !== null && !this.touched.has(accountOf(s))) this.applySecret(s, value);
    this.credentialError = failure;
    this.notifyListeners();
  }

  private applySecret(s: Secret, value: string): void {
    if (s.kind === "global") this.globalApiKey = value;
    else if (s.kind === "superres") this.jimengSuperResApiKey = value;
    else if (s.kind === "jimeng") {
      this.jimengSessionId = value;
      this.configs = this.configs.map((c) => (this.isJimengConfig(c) ? { ...c, key: value } : c));
    } else if (value) this.configs = this.configs.map((c) => (c.id === s.id ? { ...c, key: value } : c));
  }
}

export const apiConfigStore = new ApiConfigStore();

export interface ApiConfigState {
  configs: ModelConfig[];
  globalApiKey: string;
  globalBaseUrl: string;
  activeEndpoint: EndpointPreset;
  jimengSessionId: string;
  jimengUseLocalFile: boolean;
  jimengSuperResUrl: string;
  jimengSuperResApiKey: string;
  credentialError: string | null;
}

export function readApiConfigState(store: ApiConfigStore = apiConfigStore): ApiConfigState {
  return {
    configs: store.getConfigs(),
    globalApiKey: store.getGlobalApiKey(),
    globalBaseUrl: store.getGlobalBaseUrl(),
    activeEndpoint: store.getActiveEndpoint(),
    jimengSessionId: store.getJimengSessionId(),
    jimengUseLocalFile: store.getJimengUseLocalFile(),
    jimengSuperResUrl: store.getJimengSuperResUrl(),
    jimengSuperResApiKey: store.getJimengSuperResApiKey(),
    credentialError: store.credentialError,
  };
}

const FORWARDED = [
  "getEffectiveApiKey", "getEndpoints", "updateConfig", "updateConfigs", "setGlobalApiKey", "setGlobalBaseUrl", "switchEndpoint", "setJimengSessionId",
  "setJimengUseLocalFile", "setJimengSuperResUrl", "setJimengSuperResApiKey", "addCustomConfig", "removeCustomConfig", "resetToDefaults", "syncWithDefaults",
] as const;
type Forwarded = Pick<ApiConfigStore, (typeof FORWARDED)[number]>;

export type ApiConfigs = ApiConfigState & Forwarded & {
  getConfigsByType(type: ModelConfig["type"]): ModelConfig[];
  getConfigById(id: string): ModelConfig | undefined;
};

function forwardersOf(store: ApiConfigStore): Forwarded {
  return Object.fromEntries(FORWARDED.map((name) => [name, (store[name] as (...a: unknown[]) => unknown).bind(store)])) as unknown as Forwarded;
}

/** The frame's view of the store: the full state, re-read on every change, and the store's operations. */
export function useApiConfigs(store: ApiConfigStore = apiConfigStore): ApiConfigs {
  const [state, setState] = useState(() => readApiConfigState(store));
  const [forwarders] = useState(() => forwardersOf(store));
  useEffect(() => {
    const stop = store.subscribe(() => setState(readApiConfigState(store)));
    store.syncWithDefaults();
    return stop;
  }, [store]);
  const { configs } = state;
  return {
    ...state,
    ...forwarders,
    getConfigsByType: (type) => configs.filter((c) => c.type === type),
    getConfigById: (id) => configs.find((c) => c.id === id),
  };
}
