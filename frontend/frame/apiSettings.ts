// The frame's side of the API configuration: it mounts the store's hook and the connection test
// once, runs the settings migration, and hands both to the settings panel and the node bodies.
import { useEffect, useMemo } from "react";
import { migrateModelSettings, useApiConfigs } from "../generation/apiConfigStore";
import { GROK_VIDEO_RATIOS } from "../generation/catalog";
import {
  getDefaultDurationForModel, getDurationsForModel, isGrokVideoModel, isHailuoModel, isVeoModel, supportsStartEndFrames,
} from "../generation/modelFamilies";
import { useApiTest } from "../generation/useApiTest";
import type { SettingsPanelServices } from "../panels/SettingsPanel";
import { testSuperResolutionConnection } from "./superResolutionTest";

// The family rules bodies read; one record for the page's life, so bodies compare it by identity.
const FAMILY_MEMBERS = {
  getDurationsForModel: (id: string, resolution?: string) => getDurationsForModel(id, resolution),
  getDefaultDurationForModel: (id: string) => getDefaultDurationForModel(id),
  isGrokVideoModel: (id: string) => isGrokVideoModel(id),
  isVeoModel: (id: string) => isVeoModel(id),
  isHailuoModel: (id: string) => isHailuoModel(id),
  supportsStartEndFrames: (id: string) => supportsStartEndFrames(id),
  GROK_VIDEO_RATIOS,
};

export function useFrameApiSettings() {
  const api = useApiConfigs();
  useEffect(() => migrateModelSettings(), []);
  const test = useApiTest(api.configs, api.globalApiKey);

  const panel: SettingsPanelServices = {
    apiConfigs: api.configs, globalApiKey: api.globalApiKey, globalBaseUrl: api.globalBaseUrl, activeEndpoint: api.activeEndpoint,
    jimengUseLocalFile: api.jimengUseLocalFile, jimengSessionId: api.jimengSessionId, apiTesting: test.apiTesting, apiStatus: test.apiStatus,
    credentialError: api.credentialError, onSetGlobalApiKey: api.setGlobalApiKey, onSetGlobalBaseUrl: api.setGlobalBaseUrl,
    onSetJimengUseLocalFile: api.setJimengUseLocalFile, onSetJimengSessionId: api.setJimengSessionId, jimengSuperResUrl: api.jimengSuperResUrl,
    jimengSuperResApiKey: api.jimengSuperResApiKey, onSetJimengSuperResUrl: api.setJimengSuperResUrl, onSetJimengSuperResApiKey: api.setJimengSuperResApiKey,
    onTestJimengSuperResConnection: testSuperResolutionConnection, onUpdateConfig: api.updateConfig, onUpdateConfigs: api.updateConfigs,
    onTestApiConnection: test.testApiConnection,
  };

  const { configs, globalApiKey, jimengSuperResUrl, jimengSuperResApiKey } = api;
  const { apiStatus } = test;
  const members = useMemo(
    () => ({ apiConfigs: configs, globalApiKey, apiStatus, jimengSuperResUrl, jimengSuperResApiKey, ...FAMILY_MEMBERS }),
    [configs, globalApiKey, apiStatus, jimengSuperResUrl, jimengSuperResApiKey],
  );
  return { panel, members };
}
