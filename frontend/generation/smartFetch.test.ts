import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeAnswer as ProviderAnswer } from "../../e2e/fakes/providers.mjs";
import { installFakeShell, removeFakeShell, type FakeAnswer } from "../shell/fake-shell";
import { fakeScope } from "../test-fakes";
import { GEMINI_API_BASE_URL, DEFAULT_BASE_URL } from "./endpoints";
import * as smart from "./smartFetch";

// The built-in proxy's route is this file's scope on the fake providers; each test scripts its answers.
const realSetTimeout = globalThis.setTimeout;
const proxyAnswers = (...answers: ProviderAnswer[]) => fakeScope.script({ family: "builtin-proxy", method: "POST", path: "/proxy", answers });
const proxyHits = async () => (await fakeScope.requests()).filter((r) => r.family === "builtin-proxy");

beforeEach(() => fakeScope.clearRequests());
afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
});

function shell(answers: Record<string, FakeAnswer>) {
  return installFakeShell((cmd, args) => {
    const a = answers[cmd];
    if (!a) throw `unexpected ${cmd}`;
    return a(cmd, args);
  });
}
const fail = (text: string): FakeAnswer => () => Promise.reject(text);
const VIDU = "https://relay.test/ent/vidu/v2/img2video";

async function read(res: Response) {
  return { status: res.status, statusText: res.statusText, type: res.headers.get("content-type"), body: await res.text() };
}

describe("Vidu route", () => {
  it.each([
    ["an upstream 400 is final after one hit", "HTTP 400 Bad Request: {\"message\":\"bad\"}", 500, "Proxy Error", 'HTTP 400 Bad Request: {\\"message\\":\\"bad\\"}'],
    ["an upstream 401 is not a permission problem", "HTTP 401 Unauthorized: no", 500, "Proxy Error", "HTTP 401 Unauthorized: no"],
    ["an upstream 502", "HTTP 502 Bad Gateway: x", 500, "Proxy Error", "API 服务暂时不可用 (502)"],
  ])("%s", async (_name, failure, status, statusText, error) => {
    const fake = shell({ proxy_fetch: fail(failure) });
    const res = await read(await smart.smartFetch(VIDU, { method: "post", body: "{}" }));
    expect(res).toMatchObject({ status, statusText });
    expect(res.body).toContain(error);
    expect(res.type).toMatch(/^text\/plain/);
    expect(fake.calls.filter((c) => c.cmd === "proxy_fetch")).toHaveLength(1);
    expect(fake.calls[0]?.args).toEqual({ args: { url: VIDU, method: "POST", headers: {}, body: "{}", timeoutSecs: 300 } });
    expect(await proxyHits()).toHaveLength(0);
  });

  it("answers the shell's refusal with the permission text when the fall-backs fail too", async () => {
    await proxyAnswers({ status: 500, text: "upstream broke" });
    shell({ proxy_fetch: fail("Command proxy_fetch not allowed by ACL") });
    const res = await read(await smart.smartFetch(VIDU));
    expect(res).toMatchObject({ status: 403, statusText: "Capability", type: "application/json" });
    expect(JSON.parse(res.body)).toEqual({ error: "打包版需要后端代理权限。请重新安装应用或确认应用未损坏。" });
    expect(await proxyHits()).toHaveLength(1);
  });

  it("falls back to the built-in proxy with the form as parts and answers 200 whatever the upstream said", async () => {
    await proxyAnswers({ status: 202, text: '{"task_id":"t1"}' });
    shell({ proxy_fetch: fail("error sending request: connection refused") });
    const form = new FormData();
    form.append("prompt", "cat");
    form.append("image", new File(["png!"], "a.png", { type: "image/png" }));
    form.append("blob", new Blob(["xy"]));
    const res = await read(await smart.smartFetch(VIDU, { method: "POST", headers: new Headers({ Authorization: "Bearer k" }), body: form }));
    expect(res).toMatchObject({ status: 200, statusText: "OK", type: "application/json", body: '{"task_id":"t1"}' });
    expect((await proxyHits())[0]?.json).toEqual({
      url: VIDU, method: "POST", headers: { authorization: "Bearer k" },
      formData: [{ name: "prompt", value: "cat" }, { name: "image", blob_base64: btoa("png!"), filename: "a.png" }, { name: "blob", blob_base64: btoa("xy"), filename: "blob" }],
    });
  });

  it("retries a built-in proxy that drops the connection four times, waiting 1100, 1700, 2300 and 2900 ms, then tries proxy_fetch again", async () => {
    await proxyAnswers({ reset: true });
    vi.useFakeTimers({ toFake: ["setTimeout", "Date"] });
    // Other code may hold timers of its own while the machine is busy: read the route's waits
    // from what it asked for, not from the clock alone.
    const timers = vi.spyOn(globalThis, "setTimeout");
    const at: number[] = [];
    shell({ proxy_fetch: () => (at.push(Date.now()), Promise.reject("error sending request: connection refused")) });
    let done = false;
    const pending = smart.smartFetch(VIDU).finally(() => (done = true));
    while (!done) {
      await new Promise((r) => realSetTimeout(r, 5));
      if (vi.getTimerCount()) await vi.advanceTimersToNextTimerAsync();
    }
    const res = await read(await pending);
    expect(at).toHaveLength(2);
    const waits = timers.mock.calls.map((call) => call[1]).filter((ms) => [1100, 1700, 2300, 2900].includes(ms ?? 0));
    timers.mockRestore();
    expect(waits).toEqual([1100, 1700, 2300, 2900]);
    expect((at[1] ?? 0) - (at[0] ?? 0)).toBeGreaterThanOrEqual(1100 + 1700 + 2300 + 2900);
    expect(await proxyHits()).toHaveLength(5);
    expect(res).toMatchObject({ status: 403, statusText: "Proxy" });
  });

  it("takes the Vidu route for a path in capitals; in the browser the development route answers", async () => {
    const res = await read(await smart.smartFetch("https://relay.test/ent/VIDU/v2/x"));
    expect(res).toMatchObject({ status: 403, statusText: "CORS" });
  });
});

describe("Gemini and DashScope routes", () => {
  const gemini = () => `${GEMINI_API_BASE_URL}/v1beta/models`;

  it("passes a Gemini status on, drops a form body and names failures", async () => {
    const fake = shell({ proxy_fetch_raw: () => ({ status: 404, headers: { "x-a": "1", "x-n": 2 }, body: '{"error":"nf"}' }) });
    const res = await smart.smartFetch(gemini(), { method: "POST", body: new FormData() });
    expect(await read(res)).toMatchObject({ status: 404, statusText: "OK", type: "application/json; charset=utf-8", body: '{"error":"nf"}' });
    expect(res.headers.get("x-a")).toBe("1");
    expect(fake.calls[0]?.args).toEqual({ args: { url: gemini(), method: "POST", headers: {}, timeoutSecs: 180 } });
    shell({ proxy_fetch_raw: fail("boom") });
    expect(JSON.parse((await read(await smart.smartFetch(gemini()))).body)).toEqual({ error: "Gemini 官方 API 代理请求失败: boom" });
    shell({ proxy_fetch_raw: () => ({ status: 204, body: "x" }) });
    expect((await smart.smartFetch(gemini())).status).toBe(500);
  });

  it("sends DashScope through its command and keeps a text reply", async () => {
    const fake = shell({ proxy_dashscope_request: () => "not json" });
    const res = await read(await smart.smartFetch("https://dashscope.aliyuncs.com/api/v1/tasks/1?x=2", { method: "post", body: { a: 1 } as unknown as BodyInit }));
    expect(res).toMatchObject({ status: 200, body: "not json", type: "application/json" });
    expect(fake.calls[0]?.args).toEqual({ path: "/api/v1/tasks/1?x=2", method: "POST", headers: {}, body: '{"a":1}' });
    shell({ proxy_dashscope_request: fail("DashScope API error (401): no") });
    const failed = await read(await smart.smartFetch("https://dashscope.aliyuncs.com/x"));
    expect(failed).toMatchObject({ status: 500, statusText: "Proxy Error" });
    expect(JSON.parse(failed.body).error).toBe("DashScope API error (401): no");
  });

  it("uses the page's fetch in the browser and for a host in capitals", async () => {
    const direct = { status: 201, text: "direct" };
    await fakeScope.script({ family: "generativelanguage.googleapis.com", method: "GET", path: "/v1beta/models", answers: [direct] });
    await fakeScope.script({ family: "relay", method: "GET", path: "/DASHSCOPE.ALIYUNCS.COM/x", answers: [direct] });
    expect(await read(await smart.smartFetch(gemini()))).toMatchObject({ status: 201, body: "direct" });
    shell({});
    expect(await read(await smart.smartFetch(`${DEFAULT_BASE_URL}/DASHSCOPE.ALIYUNCS.COM/x`))).toMatchObject({ status: 201 });
    expect((await fakeScope.requests()).map((r) => [r.family, r.path])).toEqual([
      ["generativelanguage.googleapis.com", "/v1beta/models"], ["relay", "/DASHSCOPE.ALIYUNCS.COM/x"],
    ]);
  });
});
