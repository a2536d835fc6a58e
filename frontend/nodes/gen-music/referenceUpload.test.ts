import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, type FakeScope } from "../../../e2e/fakes/providers.mjs";
import { scriptSunoExtras, STORAGE_PATH } from "../../../e2e/fakes/suno.mjs";
import { fakeScope } from "../../test-fakes";
import { UPLOAD_POLL_MS, UPLOAD_TIMEOUT, uploadReferenceAudio } from "./referenceUpload";

let scope: FakeScope;
beforeEach(async () => {
  scope = await createScope(fakeScope.origin);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(async () => {
  vi.useRealTimers();
  await scope.remove();
});

/** Lets the network answer between the poll waits, which only the fake clock ends. */
async function drive<T>(run: Promise<T>): Promise<T> {
  let done = false;
  const settled = run.finally(() => (done = true));
  settled.catch(() => undefined);
  while (!done) {
    if (vi.getTimerCount() > 0) await vi.advanceTimersByTimeAsync(UPLOAD_POLL_MS);
    else await new Promise((r) => setImmediate(r));
  }
  return settled;
}

const target = () => ({ baseUrl: scope.endpoints.DEFAULT_BASE_URL, apiKey: "sk-suno" });
const file = () => new File([new Uint8Array([1, 2, 3])], "song.wav", { type: "audio/wav" });
const statusPolls = async () => (await scope.requests()).filter((r) => r.method === "GET" && r.path === "/suno/uploads/audio/up-1");

describe("reference upload chain", () => {
  it("signs, uploads the form to the storage target, reports, polls to complete and initialises the clip", async () => {
    await scriptSunoExtras(scope);
    const progress: number[] = [];
    const done = await drive(uploadReferenceAudio(file(), "suno-v4", target(), (p) => progress.push(p)));
    expect(done).toEqual({ id: "up-1", clipId: "uploaded-clip-1" });
    const requests = await scope.requests();
    expect(requests.find((r) => r.path === "/suno/uploads/audio" && r.method === "POST")?.json).toEqual({ extension: "wav" });
    const stored = requests.find((r) => r.path === STORAGE_PATH && r.method === "POST");
    expect(stored?.parts.map((p) => p.name)).toEqual(["key", "policy", "file"]);
    expect(stored?.headers.authorization).toBeUndefined();
    expect(requests.find((r) => r.path.endsWith("/upload-finish"))?.json).toEqual({ upload_type: "file_upload", upload_filename: "song.wav" });
    expect(await statusPolls()).toHaveLength(2);
  });

  it("gives up after 30 polls without complete", async () => {
    await scriptSunoExtras(scope, { statuses: [{ status: "processing" }] });
    await expect(drive(uploadReferenceAudio(file(), "suno-v4", target(), () => undefined))).rejects.toThrow(UPLOAD_TIMEOUT);
    expect(await statusPolls()).toHaveLength(30);
    expect((await scope.requests()).some((r) => r.path.endsWith("/initialize-clip"))).toBe(false);
  });

  it.each([
    ["/suno/uploads/audio", "POST", "获取上传签名失败"],
    [STORAGE_PATH, "POST", "Upload failed with status 500"],
    ["/suno/uploads/audio/:id/upload-finish", "POST", "报告上传完毕失败"],
    ["/suno/uploads/audio/:id/initialize-clip", "POST", "初始化音频文件失败"],
  ])("a failing %s ends in its text", async (path, method, message) => {
    await scriptSunoExtras(scope);
    await scope.script({ family: "relay", method, path, answers: [{ status: 500, json: { error: "no" } }] });
    await expect(drive(uploadReferenceAudio(file(), "suno-v4", target(), () => undefined))).rejects.toThrow(message);
  });
});
