import { afterAll, beforeAll, beforeEach, expect, it, vi } from "vitest";
import { reply, startServer, type TestServer } from "../media/test-http";
import { testSuperResolutionConnection } from "./superResolutionTest";

let server: TestServer;
const answers: Record<string, [number, string]> = {
  "/ok/health": [200, '{"status":"ok"}'],
  "/down/health": [503, "busy"],
  "/sick/health": [200, '{"status":"error","message":"模型未加载"}'],
  "/mute/health": [200, '{"status":"starting"}'],
  "/html/health": [200, "<html></html>"],
};

beforeAll(async () => {
  server = await startServer((hit, res) => {
    const [status, body] = answers[hit.url] ?? [404, ""];
    reply(res, status, body, "application/json");
  });
});
afterAll(() => server.close());
beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  server.hits.length = 0;
});

it.each([
  ["   ", false, "请填写 BASE URL"],
  ["/ok", true, "连接成功"],
  ["/ok///", true, "连接成功"],
  ["/down", false, "连接失败 (503)"],
  ["/sick", false, "模型未加载"],
  ["/mute", false, "服务异常"],
  ["/html", false, "服务异常"],
])("base %j answers %s %s", async (path, success, message) => {
  const base = path.trim() ? `  ${server.url}${path} ` : path;
  expect(await testSuperResolutionConnection(base, "ignored")).toEqual({ success, message });
});

it("asks the health route once with a JSON content type, trailing slashes removed", async () => {
  await testSuperResolutionConnection(`${server.url}/ok//`);
  expect(server.hits).toHaveLength(1);
  expect(server.hits[0]).toMatchObject({ method: "GET", url: "/ok/health" });
  expect(server.hits[0]?.headers["content-type"]).toBe("application/json");
});

it("reports an unreachable service with the error's message", async () => {
  const gone = await startServer(() => {});
  const url = gone.url;
  await gone.close();
  const result = await testSuperResolutionConnection(url);
  expect(result.success).toBe(false);
  expect(result.message).not.toBe("");
});
