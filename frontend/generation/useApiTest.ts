// The connection test of one model: which request proves the key and base URL work, and the
// status colours the settings panel and the nodes show. Log lines never hold a key.
import { useCallback, useRef, useState } from "react";
import type { ApiStatus, ModelConfig } from "../common/modelConfig";
import { errorText, invoke, isDesktop } from "../shell";
import { DEFAULT_ENDPOINT_PRESET } from "./catalog";
import { isGeminiImageOfficialModel, isSeedanceModel, isSeedreamModel } from "./modelFamilies";

const DASHSCOPE_OFFICIAL = ["z-image-official", "wan-2.6-official", "wan-2.6-image-official"];
const HTML_ACCEPT = "text/html,application/json;q=0.9,*/*;q=0.8";

const is2xx = (status: number) => status >= 200 && status < 300;
/** The probe counts a service as reachable when it answers at all with one of these. */
export const isReachableStatus = (status: number) => (status >= 200 && status <= 399) || status === 401 || status === 403;

interface ProbeReply {
  status: number;
  text(): Promise<string>;
}

// Seedance and Seedream relays refuse the page's cross-origin requests; the desktop asks the backend.
async function probeGet(url: string, headers: Record<string, string>): Promise<ProbeReply> {
  if (!isDesktop()) return fetch(url, { method: "GET", headers });
  const reply = await invoke<{ status?: number; body?: string }>("proxy_fetch_raw", { args: { url, method: "GET", headers, timeoutSecs: 45 } });
  return { status: reply.status ?? 0, text: async () => reply.body ?? "" };
}

async function probe(base: string, headers: Record<string, string>): Promise<ProbeReply> {
  const attempts: Array<[string, Record<string, string>]> = [[`${base}/health`, headers], [`${base}/v1/models`, headers], [`${base}/`, { Accept: HTML_ACCEPT }]];
  let last: ProbeReply | null = null;
  for (const [url, h] of attempts) {
    last = await probeGet(url, h);
    if (isReachableStatus(last.status)) return last;
  }
  return last as ProbeReply;
}

/** One model's test: "success" or "error", never a rejection. */
export async function testModelConnection(config: ModelConfig, globalApiKey: string): Promise<Exclude<ApiStatus, "idle">> {
  const id = config.id;
  const key = config.key || globalApiKey;
  if (!key) {
    console.log(`[API Test] ${id} 缺少 API Key`);
    return "error";
  }
  const base = (config.url || DEFAULT_ENDPOINT_PRESET.baseUrl).replace(/\/+$/, "");
  const bearer = { Authorization: `Bearer ${key}` };
  try {
    if (isGeminiImageOfficialModel(id)) {
      const res = await fetch(`${base}/v1beta/models`, { method: "GET", headers: { "x-goog-api-key": key } });
      if (is2xx(res.status)) return "success";
      console.log(`[API Test] ${id} 失败 (${res.status}):`, (await res.text()).slice(0, 200));
      return "error";
    }
    if (DASHSCOPE_OFFICIAL.includes(id)) {
      const res = await fetch(`${base}/api/v1/services/aigc/text-generation/qwen-turbo`, { method: "GET", headers: bearer });
      console.log(`[API Test] ${id} 状态:`, res.status);
      return res.status === 401 || res.status === 403 || res.status >= 500 ? "error" : "success";
    }
    if (isSeedanceModel(id) || isSeedreamModel(id)) {
      const res = await probe(base, bearer);
      console.log(`[API Test] ${id} 探测状态:`, res.status);
      return isReachableStatus(res.status) ? "success" : "error";
    }
    const res = await fetch(`${base}/v1/models`, { method: "GET", headers: bearer });
    console.log(`[API Test] ${id} 状态:`, res.status);
    return is2xx(res.status) ? "success" : "error";
  } catch (error) {
    console.log(`[API Test] ${id} 请求失败:`, errorText(error));
    return "error";
  }
}

export function statusColor(status: ApiStatus | undefined, hasKey: boolean): string {
  if (status === "success") return "bg-green-500 shadow-[0_0_6px_rgba(34,197,94,0.8)]";
  if (status === "error") return "bg-red-500";
  return hasKey ? "bg-zinc-300" : "bg-zinc-600";
}

export interface ApiTest {
  apiTesting: string | null;
  apiStatus: Readonly<Record<string, ApiStatus>>;
  testApiConnection(id: string): Promise<void>;
  getStatusColor(id?: string | null): string;
}

export function useApiTest(apiConfigs: readonly ModelConfig[], globalApiKey: string): ApiTest {
  const [apiTesting, setApiTesting] = useState<string | null>(null);
  const [apiStatus, setApiStatus] = useState<Readonly<Record<string, ApiStatus>>>({});
  // Tests started from a blur read the settings of that moment, not of the render that made them.
  const latest = useRef({ apiConfigs, globalApiKey });
  latest.current = { apiConfigs, globalApiKey };

  const testApiConnection = useCallback(async (id: string) => {
    const config = latest.current.apiConfigs.find((c) => c.id === id);
    if (!config) return;
    setApiTesting(id);
    setApiStatus((s) => ({ ...s, [id]: "idle" }));
    const status = await testModelConnection(config, latest.current.globalApiKey);
    setApiStatus((s) => ({ ...s, [id]: status }));
    setApiTesting((t) => (t === id ? null : t));
  }, []);

  const getStatusColor = useCallback(
    (id?: string | null) => {
      if (!id) return "bg-zinc-800";
      const config = apiConfigs.find((c) => c.id === id);
      return statusColor(apiStatus[id], Boolean(config?.key || globalApiKey));
    },
    [apiConfigs, apiStatus, globalApiKey],
  );

  return { apiTesting, apiStatus, testApiConnection, getStatusColor };
}
