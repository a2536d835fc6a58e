// The settings panel's connection test for the super-resolution service: its health route
// must answer {"status": "ok"}.
export interface ConnectionTestResult {
  success: boolean;
  message: string;
}

export async function testSuperResolutionConnection(baseUrl: string, _apiKey?: string): Promise<ConnectionTestResult> {
  const base = baseUrl.trim().replace(/\/+$/, "");
  if (!base) return { success: false, message: "请填写 BASE URL" };
  try {
    const res = await fetch(`${base}/health`, { method: "GET", headers: { "Content-Type": "application/json" } });
    if (!res.ok) return { success: false, message: `连接失败 (${res.status})` };
    const text = await res.text();
    let body: unknown = null;
    try {
      body = JSON.parse(text);
    } catch {
      // Not JSON: the service answered, but not as a super-resolution service would.
      console.warn("[SuperRes] 健康检查返回的不是 JSON:", text.slice(0, 200));
    }
    const record = typeof body === "object" && body !== null ? (body as { status?: unknown; message?: unknown }) : {};
    if (record.status === "ok") return { success: true, message: "连接成功" };
    return { success: false, message: typeof record.message === "string" && record.message ? record.message : "服务异常" };
  } catch (e) {
    console.warn("[SuperRes] 连接测试失败:", e);
    return { success: false, message: (e instanceof Error ? e.message : typeof e === "string" ? e : "") || "连接失败" };
  }
}
