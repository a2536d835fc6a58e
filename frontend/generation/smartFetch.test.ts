import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell, type FakeAnswer } from "../shell/fake-shell";

// A stand-in for the built-in proxy on loopback; each test scripts its answer.
interface Hit {
  path: string;
  body: string;
}
let server: Server;
let origin = "";
let hits: Hit[] = [];
let answer: (req: IncomingMessage) => { status: number; body: string } = () => ({ status: 200, body: "" });
let smart: typeof import("./smartFetch");
const realSetTimeout = globalThis.setTimeout;

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = "";
    req.on("data", (c: Buffer) => (body += c.toString()));
    req.on("end", () => {
      hits.push({ path: req.url ?? "", body });
      const a = answer(req);
      res.writeHead(a.status, { "Content-Type": "text/plain" }).end(a.body);
    });
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  // The proxy route points at this server; the port after it is closed for the refusal cases.
  vi.doMock("./endpointOverrides", () => ({
    overrideFor: (name: string, fallback: string) => (name === "BUILTIN_PROXY_URL" ? `${origin}/proxy` : fallback),
  }));
  smart = await import("./smartFetch");
});
afterAll(() => new Promise<void>((r) => server.close(() => r())));
beforeEach(() => {
  hits = [];
  answer = () => ({ status: 200, body: "" });
});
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
    expect(hits).toHaveLength(0);
  });

  it("answers the shell's refusal with the permission text when the fall-backs fail too", async () => {
    answer = () => ({ status: 500, body: "upstream broke" });
    shell({ proxy_fetch: fail("Command proxy_fetch not allowed by ACL") });
    const res = await read(await smart.smartFetch(VIDU));
    expect(res).toMatchObject({ status: 403, statusText: "Capability", type: "application/json" });
    expect(JSON.parse(res.body)).toEqual({ error: "打包版需要后端代理权限。请重新安装应用或确认应用未损坏。" });
    expect(hits).toHaveLength(1);
  });

  it("falls back to the built-in proxy with the form as parts and answers 200 whatever the upstream said", async () => {
    answer = () => ({ status: 202, body: '{"task_id":"t1"}' });
    shell({ proxy_fetch: fail("error sending request: connection refused") });
    const form = new FormData();
    form.append("prompt", "cat");
    form.append("image", new File(["png!"], "a.png", { type: "image/png" }));
    form.append("blob", new Blob(["xy"]));
    const res = await read(await smart.smartFetch(VIDU, { method: "POST", headers: new Headers({ Authorization: "Bearer k" }), body: form }));
    expect(res).toMatchObject({ status: 200, statusText: "OK", type: "application/json", body: '{"task_id":"t1"}' });
    expect(JSON.parse(hits[0]?.body ?? "")).toEqual({
      url: VIDU, method: "POST", headers: { authorization: "Bearer k" },
      formData: [{ name: "prompt", value: "cat" }, { name: "image", blob_base64: btoa("png!"), filename: "a.png" }, { name: "blob", blob_base64: btoa("xy"), filename: "blob" }],
    });
  });

  it("retries a refused built-in proxy four times, waiting 1100, 1700, 2300 and 2900 ms, then tries proxy_fetch again", async () => {
    server.closeAllConnections();
    server.close();
    vi.useFakeTimers({ toFake: ["setTimeout", "Date"] });
    const at: number[] = [];
    shell({ proxy_fetch: () => (at.push(Date.now()), Promise.reject("error sending request: connection refused")) });
    let done = false;
    const pending = smart.smartFetch(VIDU).finally(() => (done = true));
    try {
      while (!done) {
        await new Promise((r) => realSetTimeout(r, 5));
        if (vi.getTimerCount()) await vi.advanceTimersToNextTimerAsync();
      }
    } finally {
      await new Promise<void>((r) => server.listen(Number(new URL(origin).port), "127.0.0.1", r));
    }
    const res = await read(await pending);
    expect(at).toHaveLength(2);
    expect((at[1] ?? 0) - (at[0] ?? 0)).toBe(1100 + 1700 + 2300 + 2900);
    expect(res).toMatchObject({ status: 403, statusText: "Proxy" });
  });

  it("takes the Vidu route for a path in capitals; in the browser the development route answers", async () => {
    const res = await read(await smart.smartFetch("https://relay.test/ent/VIDU/v2/x"));
    expect(res).toMatchObject({ status: 403, statusText: "CORS" });
  });
});

describe("Gemini and DashScope routes", () => {
  const gemini = () => `${origin}/generativelanguage.googleapis.com/v1beta/models`;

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
    answer = () => ({ status: 201, body: "direct" });
    expect(await read(await smart.smartFetch(gemini()))).toMatchObject({ status: 201, body: "direct" });
    shell({});
    expect(await read(await smart.smartFetch(`${origin}/DASHSCOPE.ALIYUNCS.COM/x`))).toMatchObject({ status: 201 });
    expect(hits.map((h) => h.path)).toEqual(["/generativelanguage.googleapis.com/v1beta/models", "/DASHSCOPE.ALIYUNCS.COM/x"]);
  });
});
