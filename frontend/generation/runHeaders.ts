// The headers a run's request carries: the authorization scheme and each provider's extras.
import type { NodeSettings } from "../common/records";
import { GEMINI_API_HOST } from "./endpoints";
import { isGeminiImageOfficialModel, isVeoOfficialModel, isViduModel, isWan26ImageOfficialModel, isWan26OfficialModel } from "./modelFamilies";

export interface RunHeaderInput {
  modelId: string;
  baseUrl: string;
  apiKey: string;
  useMultipart: boolean;
  settings?: NodeSettings;
}

/** Official Google models on Google's own host speak with x-goog-api-key instead of Authorization. */
export function usesGoogleKeyHeader(modelId: string, baseUrl: string): boolean {
  return (isGeminiImageOfficialModel(modelId) || isVeoOfficialModel(modelId)) && baseUrl.includes(GEMINI_API_HOST);
}

/** The key's header alone, as a query (a GET without a body) sends it. */
export function authHeaders(modelId: string, url: string, apiKey: string): Record<string, string> {
  if (usesGoogleKeyHeader(modelId, url)) return { "x-goog-api-key": apiKey };
  return { Authorization: `${isViduModel(modelId) ? "Token" : "Bearer"} ${apiKey}` };
}

// A multipart body sets its own Content-Type with the boundary, so only JSON names one.
export function runHeaders({ modelId, baseUrl, apiKey, useMultipart, settings = {} }: RunHeaderInput): Record<string, string> {
  const auth = authHeaders(modelId, baseUrl, apiKey);
  if ("x-goog-api-key" in auth) return { "Content-Type": "application/json", ...auth };
  const headers: Record<string, string> = useMultipart ? auth : { "Content-Type": "application/json", ...auth };
  if (isWan26OfficialModel(modelId)) headers["X-DashScope-Async"] = "enable";
  if (isWan26ImageOfficialModel(modelId)) {
    const interleave = settings.enableInterleave === true;
    if (interleave && settings.useStream === true) headers["X-DashScope-Sse"] = "enable";
    else if (settings.useAsyncMode !== false || !interleave) headers["X-DashScope-Async"] = "enable";
  }
  return headers;
}
