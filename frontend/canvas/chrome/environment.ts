// Where the page runs and where the DashScope API proxy is; at start-up it waits until the
// backend reports the proxy as running, or gives up after ten tries.
import { errorText, invoke as shellInvoke, isDesktop } from "../../shell";

export interface EnvironmentConfig {
  isDevelopment: boolean;
  isVelmik: boolean;
  proxyUrl: string;
  dashscopeProxyPath: string;
}

export interface ProxyServerStatus {
  running: boolean;
  port: number;
  url: string;
}

export const DASHSCOPE_PUBLIC_BASE_URL = "https://dashscope.aliyuncs.com";
export const PROXY_STATUS_TRIES = 10;
export const PROXY_STATUS_PAUSE_MS = 500;

export const isVelmikApp = (): boolean => isDesktop();
export const isDevelopmentMode = (): boolean => false;

export function getEnvironmentConfig(): EnvironmentConfig {
  const desktop = isVelmikApp();
  return {
    isDevelopment: isDevelopmentMode(),
    isVelmik: desktop,
    proxyUrl: desktop ? "http://127.0.0.1:9527" : DASHSCOPE_PUBLIC_BASE_URL,
    dashscopeProxyPath: desktop ? "/api/proxy" : "",
  };
}

type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export async function getVelmikProxyServerStatus(invoke: Invoke = shellInvoke): Promise<ProxyServerStatus | null> {
  if (!isVelmikApp()) return null;
  try {
    return await invoke<ProxyServerStatus>("get_proxy_server_status");
  } catch (e) {
    console.error("[Environment] Failed to get proxy server status:", errorText(e));
    return null;
  }
}

export interface ProbeDeps {
  invoke?: Invoke;
  sleep?: (ms: number) => Promise<void>;
}

const realSleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Resolves when the proxy is reported running or after ten tries; never fails. */
export async function initializeEnvironment(deps: ProbeDeps = {}): Promise<ProxyServerStatus | null> {
  const invoke = deps.invoke ?? shellInvoke;
  const sleep = deps.sleep ?? realSleep;
  const config = getEnvironmentConfig();
  console.log("[Environment] 初始化环境配置:", config);
  if (!config.isVelmik) {
    console.log("[Environment] 不需要启动代理服务器", { isDevelopment: config.isDevelopment, isVelmik: config.isVelmik });
    return null;
  }
  console.log("[Environment] 等待代理服务器就绪...");
  for (let attempt = 1; attempt <= PROXY_STATUS_TRIES; attempt++) {
    try {
      const status = await invoke<ProxyServerStatus>("get_proxy_server_status");
      if (status?.running === true) {
        console.log("[Environment] 代理服务器已就绪:", status);
        return status;
      }
    } catch (e) {
      console.warn(`[Environment] 代理服务器检查失败 (${attempt}/${PROXY_STATUS_TRIES}):`, errorText(e));
    }
    await sleep(PROXY_STATUS_PAUSE_MS);
  }
  console.warn("[Environment] 代理服务器启动超时，继续运行");
  return null;
}
