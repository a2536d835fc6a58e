// The page's fetch for provider requests. The webview cannot reach some provider APIs itself, so
// Vidu goes through the backend's fetch (the built-in proxy as fall-back), Gemini and DashScope
// through their own commands; every other request is a plain fetch. Backend failures become
// responses with a JSON `error`, never rejections.
import { sleep } from "../common/sleep";
import { errorText, invoke, isDesktop } from "../shell";
import { BUILTIN_PROXY_URL, DASHSCOPE_API_HOST, GEMINI_API_HOST } from "./endpoints";

export interface FormDataPart {
  name: string;
  value?: string;
  blob_base64?: string;
  filename?: string;
}

interface ProxyFetchRawResponse {
  status?: number;
  headers?: Record<string, unknown>;
  body?: string;
}

const JSON_TYPE = { "Content-Type": "application/json" };

export function isDesktopApp(): boolean {
  return isDesktop();
}

export function isViduUrl(url: unknown): boolean {
  try {
    return String(url).toLowerCase().includes("/vidu/");
  } catch {
    return false;
  }
}

export function headersToObject(init?: RequestInit): Record<string, string> {
  const headers = init?.headers;
  if (!headers) return {};
  if (headers instanceof Headers) {
    const out: Record<string, string> = {};
    headers.forEach((value, name) => (out[name] = value));
    return out;
  }
  if (Array.isArray(headers)) return Object.fromEntries(headers.map(([name, value]) => [name, value]));
  return { ...headers };
}

export function blobToBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const text = typeof reader.result === "string" ? reader.result : "";
      const comma = text.indexOf(",");
      resolve(comma >= 0 ? text.slice(comma + 1) : "");
    };
    reader.onerror = () => reject(reader.error ?? new Error("blob read failed"));
    reader.readAsDataURL(blob);
  });
}

export async function formDataToParts(form: FormData): Promise<FormDataPart[]> {
  const parts: FormDataPart[] = [];
  for (const [name, value] of form.entries()) {
    if (typeof value === "string") parts.push({ name, value });
    else {
      const filename = value instanceof File ? value.name : "";
      parts.push({ name, blob_base64: await blobToBase64(value), ...(filename && { filename }) });
    }
  }
  return parts;
}

export function isNetworkErrorMessage(message: unknown): boolean {
  const m = String(message ?? "").toLowerCase();
  return ["failed to fetch", "network", "connection", "refused", "econnrefused", "econnreset", "net::err_", "load failed"].some((w) => m.includes(w));
}

// Some engines put the socket's reason ("ECONNREFUSED") only in the error's cause.
function withCause(error: unknown): string {
  const cause = error instanceof Error ? error.cause : undefined;
  return cause === undefined ? errorText(error) : `${errorText(error)} ${errorText(cause)}`;
}

/** A reply from the built-in proxy that is not 2xx: the upstream (or the proxy) answered. */
class ProxyReplyError extends Error {
  constructor(message: string, readonly status: number) {
    super(message);
  }
}

export async function postToBuiltinProxy(
  url: string, method: string, headers: Record<string, string>, body?: string, formData?: FormDataPart[], retries = 4,
): Promise<string> {
  const request = JSON.stringify({
    url, method: method.toUpperCase(), headers, ...(body !== undefined && { body }), ...(formData?.length && { formData }),
  });
  for (let attempt = 0; ; attempt++) {
    try {
      const reply = await fetch(BUILTIN_PROXY_URL, { method: "POST", headers: JSON_TYPE, body: request });
      const text = await reply.text();
      if (reply.ok) return text;
      throw new ProxyReplyError(text || `Proxy request failed: ${reply.status}`, reply.status);
    } catch (error) {
      if (attempt >= retries || !isNetworkErrorMessage(withCause(error))) throw error;
      await sleep(500 + 600 * (attempt + 1));
    }
  }
}

export async function dashscopeBackendRequest(
  path: string, { method = "GET", headers = {}, body }: { method?: string; headers?: Record<string, string>; body?: unknown } = {},
): Promise<unknown> {
  const sent = body === undefined || body === null || body === "" ? undefined : typeof body === "string" ? body : JSON.stringify(body);
  const reply = await invoke<string>("proxy_dashscope_request", {
    path: path.startsWith("/") ? path : `/${path}`, method: method.toUpperCase(), headers, ...(sent !== undefined && { body: sent }),
  });
  try {
    return JSON.parse(reply) as unknown;
  } catch {
    return reply;
  }
}

const jsonError = (status: number, statusText: string, body: Record<string, string>, typed = true) =>
  new Response(JSON.stringify(body), { status, statusText, ...(typed && { headers: JSON_TYPE }) });

const PACKAGED_PROXY_TEXT = "打包版 Vidu 需通过 Velmik 后端代理。请确认应用已正确安装；若仍失败可尝试重新安装。可检查本机 41600 端口是否被占用、或安全软件是否拦截。";
const DEV_PROXY_TEXT = "打包版 Vidu 需通过 Velmik 后端代理。请确认应用已正确安装；若仍失败，可尝试重新安装。";

// The shell's own refusal; upstream replies such as 401 "Unauthorized" are not about permissions.
const isShellRefusal = (message: string) => /not allowed by ACL/.test(message);
// proxy_fetch reports an upstream reply as "HTTP <status> …": sending it again would repeat it.
const carriesUpstreamReply = (message: string) => /HTTP \d{3}/.test(message);

async function readViduBody(init?: RequestInit): Promise<{ body?: string; parts?: FormDataPart[] }> {
  const body = init?.body;
  if (typeof body === "string") return { body };
  if (body instanceof FormData) return { parts: await formDataToParts(body) };
  if (body && typeof (body as Blob).text === "function") return { body: await (body as Blob).text() };
  return {};
}

async function viduRoute(url: string, init?: RequestInit): Promise<Response> {
  const headers = headersToObject(init);
  const { body, parts } = await readViduBody(init);
  const method = (init?.method ?? "GET").toUpperCase();
  const args = {
    args: { url, method, headers, ...(body !== undefined && { body }), ...(parts?.length && { formData: parts }), timeoutSecs: method === "POST" ? 300 : 60 },
  };
  const ok = (text: string) => new Response(text, { status: 200, statusText: "OK", headers: JSON_TYPE });
  const desktop = isDesktopApp();
  let first: unknown;
  try {
    return ok(await invoke<string>("proxy_fetch", args));
  } catch (error) {
    first = error;
  }
  if (desktop && !carriesUpstreamReply(errorText(first))) {
    const attempts = [() => postToBuiltinProxy(url, method, headers, body, parts), () => invoke<string>("proxy_fetch", args)];
    for (const attempt of attempts) {
      try {
        return ok(await attempt());
      } catch (error) {
        if (error instanceof ProxyReplyError || carriesUpstreamReply(errorText(error))) break;
      }
    }
  }
  return classifyViduFailure(errorText(first), desktop, url, init);
}

async function classifyViduFailure(message: string, desktop: boolean, url: string, init?: RequestInit): Promise<Response> {
  if (isShellRefusal(message)) return jsonError(403, "Capability", { error: "打包版需要后端代理权限。请重新安装应用或确认应用未损坏。" });
  if (["HTTP ", "502", "Bad Gateway", "timeout", "Timeout", "Request failed"].some((w) => message.includes(w))) {
    const error = message.includes("502") || message.includes("Bad Gateway")
      ? "API 服务暂时不可用 (502)，请稍后重试或检查 API 服务状态。"
      : message.includes("timeout") || message.includes("Timeout") ? "请求超时，请检查网络后重试。" : message;
    return jsonError(500, "Proxy Error", { error }, false);
  }
  if (desktop) return jsonError(403, "Proxy", { error: PACKAGED_PROXY_TEXT });
  return devServerRoute(url, init);
}

// Browser mode only: the development server forwards "/api/vidu-proxy" to the Vidu API.
async function devServerRoute(url: string, init?: RequestInit): Promise<Response> {
  try {
    const target = new URL(url);
    const reply = await fetch(`/api/vidu-proxy${target.pathname}${target.search}`, { method: init?.method, headers: init?.headers, body: init?.body });
    const text = await reply.text();
    if (/^\s*(<!doctype|<html|<head|<<)/i.test(text) || (reply.status === 404 && text)) return jsonError(403, "Proxy", { error: DEV_PROXY_TEXT });
    return new Response(text, { status: reply.status, statusText: reply.statusText, headers: reply.headers });
  } catch {
    return jsonError(403, "CORS", { error: "Vidu 图生视频需要桌面应用或开发服务器的代理，浏览器无法直接访问 Vidu API。" });
  }
}

async function geminiRoute(url: string, init?: RequestInit): Promise<Response> {
  try {
    const headers = headersToObject(init);
    const raw = init?.body;
    const body = typeof raw === "string" ? raw : raw && !(raw instanceof FormData) && typeof (raw as Blob).text === "function" ? await (raw as Blob).text() : undefined;
    const method = (init?.method ?? "GET").toUpperCase();
    const reply = await invoke<ProxyFetchRawResponse>("proxy_fetch_raw", {
      args: { url, method, headers, ...(body !== undefined && { body }), timeoutSecs: method === "POST" ? 180 : 60 },
    });
    const out = new Headers();
    for (const [name, value] of Object.entries(reply.headers ?? {})) if (typeof value === "string") out.set(name, value);
    if (!out.has("content-type")) out.set("content-type", "application/json; charset=utf-8");
    return new Response(reply.body ?? "", { status: reply.status || 200, statusText: "OK", headers: out });
  } catch (error) {
    const message = errorText(error);
    const kept = /HTTP |502|timeout|Request failed/i.test(message);
    return jsonError(500, "Proxy Error", { error: kept ? message : `Gemini 官方 API 代理请求失败: ${message}` });
  }
}

async function dashscopeRoute(url: string, init?: RequestInit): Promise<Response> {
  try {
    const target = new URL(url);
    const result = await dashscopeBackendRequest(target.pathname + target.search, { method: init?.method ?? "GET", headers: headersToObject(init), body: init?.body });
    const text = typeof result === "string" ? result : JSON.stringify(result);
    return new Response(text, { status: 200, statusText: "OK", headers: JSON_TYPE });
  } catch (error) {
    return new Response(
      JSON.stringify({ error: errorText(error), details: "Velmik proxy failed. Check if proxy_dashscope_request command is registered." }),
      { status: 500, statusText: "Proxy Error" },
    );
  }
}

/** A drop-in fetch for provider requests. */
export function smartFetch(url: string, init?: RequestInit): Promise<Response> {
  const text = String(url);
  if (isViduUrl(text)) return viduRoute(text, init);
  if (isDesktopApp() && text.includes(GEMINI_API_HOST)) return geminiRoute(text, init);
  if (isDesktopApp() && text.includes(DASHSCOPE_API_HOST)) return dashscopeRoute(text, init);
  return fetch(url, init);
}
