import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createScope, type FakeScope } from "../../../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../../../common/modelConfig";
import type { HistoryItem } from "../../../editor/types";
import { fakeScope } from "../../../test-fakes";
import { CharacterAlert, characterRequestOf, CHARACTERS_PATH, createSoraCharacter, ORIGIN_TASK_ALERT, type CharacterForm } from "./soraCharacters";

const sora = (id: string, url = "", key = "sk-sora"): ModelConfig => ({ id, provider: "sora", modelName: id, type: "Video", key, url });
const form = (patch: Partial<CharacterForm> = {}): CharacterForm => ({ mode: "url", url: "https://v.example/a.mp4", historyItem: null, start: 1, end: 3, endpoint: "", ...patch });

describe("the dialog's checks", () => {
  it.each([
    ["0.5 to 4 is refused", { start: 0.5, end: 4 }, "时间范围必须在 1-3 秒之间"],
    ["0.4 to 1.4 passes in whole tenths", { start: 0.4, end: 1.4 }, null],
    ["1.1 to 4.1 passes in whole tenths", { start: 1.1, end: 4.1 }, null],
    ["an empty address", { url: " " }, "请输入视频 URL"],
    ["history mode without a choice", { mode: "history" as const }, "请选择历史记录中的视频"],
  ])("%s", (_name, patch, error) => {
    const out = characterRequestOf(form(patch), [sora("sora-2")], "");
    expect("error" in out ? out.error : null).toBe(error);
  });

  it("refuses without a Sora model or key, and prefers Sora 2 Pro's base", () => {
    expect(characterRequestOf(form(), [], "g")).toEqual({ error: "未找到 Sora 2 模型配置，请先在设置中配置 Sora 2 或 Sora 2 Pro" });
    expect(characterRequestOf(form(), [sora("sora-2", "", "")], "")).toEqual({ error: "请先配置 API Key" });
    const out = characterRequestOf(form(), [sora("sora-2", "https://a.example"), sora("sora-2-pro", "https://pro.example//")], "");
    expect(out).toMatchObject({ endpoint: `https://pro.example${CHARACTERS_PATH}`, apiKey: "sk-sora", taskId: "" });
  });

  it("takes a history video's task id and address", () => {
    const item = { id: "h", type: "video", url: "https://v.example/h.mp4", remoteTaskId: "r-1", characterSourceTaskId: "c-1" } as unknown as HistoryItem;
    expect(characterRequestOf(form({ mode: "history", url: "", historyItem: item }), [sora("sora-2")], "")).toMatchObject({ url: "https://v.example/h.mp4", taskId: "c-1" });
  });
});

describe("creating a character against the service", () => {
  let scope: FakeScope;
  beforeEach(async () => {
    scope = await createScope(fakeScope.origin);
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "log").mockImplementation(() => {});
  });
  afterEach(async () => {
    vi.restoreAllMocks();
    await scope.remove();
  });
  const request = (patch: Record<string, unknown> = {}) => ({
    endpoint: `${scope.endpoints.DEFAULT_BASE_URL}${CHARACTERS_PATH}`, apiKey: "sk-sora", url: "https://v.example/a.mp4", taskId: "", start: 1.2, end: 2.2, ...patch,
  });
  const answer = (...answers: object[]) => scope.script({ family: "relay", method: "POST", path: CHARACTERS_PATH, answers });
  const bodies = async () => (await scope.requests()).map((r) => r.json);

  it("sends the two numbers joined by a comma and keeps the fetched picture as a data URL", async () => {
    await answer({ json: { id: "ch_1", username: "xiao.hong", profile_picture_url: `${scope.origin}/media/image.png` } });
    const entry = await createSoraCharacter(request());
    expect(await bodies()).toEqual([{ url: "https://v.example/a.mp4", timestamps: "1.2,2.2" }]);
    expect(entry.id).toBe("ch_1");
    expect(entry.name).toBe("xiao.hong");
    expect(entry.imageUrl).toMatch(/^data:image\/png;base64,/);
  });

  it("retries an unknown task once with its address", async () => {
    await answer({ status: 400, text: '{"error":"get_origin_task_failed"}' }, { json: { id: "ch_2", username: "u2" } });
    const entry = await createSoraCharacter(request({ taskId: "task-9" }));
    expect(await bodies()).toEqual([{ from_task: "task-9", timestamps: "1.2,2.2" }, { url: "https://v.example/a.mp4", timestamps: "1.2,2.2" }]);
    expect(entry).toEqual({ id: "ch_2", name: "u2", imageUrl: "" });
  });

  it("does not retry a blob: address and keeps the dialog open with the long alert", async () => {
    await answer({ status: 400, text: "任务不存在" });
    const failure = createSoraCharacter(request({ taskId: "task-9", url: "blob:corvalendix://localhost/x" }));
    await expect(failure).rejects.toEqual(new CharacterAlert(ORIGIN_TASK_ALERT, true));
    expect(await bodies()).toHaveLength(1);
  });

  it.each([
    ["a refusal", { status: 422, text: "bad span" }],
    ["a reply without username", { json: { id: "ch_3" } }],
  ])("%s ends in the short alert", async (_name, reply) => {
    await answer(reply);
    const failure = createSoraCharacter(request());
    await expect(failure).rejects.toThrow("创建角色失败，请重试");
    await expect(failure).rejects.toMatchObject({ keepOpen: false });
  });
});
