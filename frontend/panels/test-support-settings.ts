// A settings panel's services over a real configuration store, for panel tests.
import { vi } from "vitest";
import { ApiConfigStore, readApiConfigState } from "../generation/apiConfigStore";
import type { SettingsPanelServices } from "./SettingsPanel";

export function settingsServices(store = new ApiConfigStore(), over: Partial<SettingsPanelServices> = {}): SettingsPanelServices {
  const s = readApiConfigState(store);
  return {
    apiConfigs: s.configs, globalApiKey: s.globalApiKey, globalBaseUrl: s.globalBaseUrl, activeEndpoint: s.activeEndpoint, jimengUseLocalFile: s.jimengUseLocalFile,
    jimengSessionId: s.jimengSessionId, apiTesting: null, apiStatus: {}, credentialError: s.credentialError,
    onSetGlobalApiKey: (k) => store.setGlobalApiKey(k), onSetGlobalBaseUrl: (u) => store.setGlobalBaseUrl(u),
    onSetJimengUseLocalFile: (on) => store.setJimengUseLocalFile(on), onSetJimengSessionId: (id) => store.setJimengSessionId(id),
    jimengSuperResUrl: s.jimengSuperResUrl, jimengSuperResApiKey: s.jimengSuperResApiKey,
    onSetJimengSuperResUrl: (u) => store.setJimengSuperResUrl(u), onSetJimengSuperResApiKey: (k) => store.setJimengSuperResApiKey(k),
    onTestJimengSuperResConnection: vi.fn(() => Promise.resolve({ success: true, message: "连接成功" })),
    onUpdateConfig: (id, c) => store.updateConfig(id, c), onUpdateConfigs: (l) => store.updateConfigs(l),
    onTestApiConnection: vi.fn(() => Promise.resolve()),
    ...over,
  };
}
