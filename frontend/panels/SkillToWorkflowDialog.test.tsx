import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeAnswer } from "../../e2e/fakes/providers.mjs";
import type { ModelConfig } from "../common/modelConfig";
import { fakeScope } from "../test-fakes";
import SkillToWorkflowDialog from "./SkillToWorkflowDialog";

const CHAT: ModelConfig = { id: "c1", type: "Chat", provider: "测试对话", modelName: "", key: "", url: fakeScope.endpoints.DEFAULT_BASE_URL };
const WORKFLOW = { workflowName: "海报", steps: [{ id: "step_1", name: "分析", description: "d", systemPrompt: "p" }] };
const sse = (parts: string[], extra: { hangAfterFirst?: boolean } = {}): FakeAnswer => ({
  sse: { events: parts.map((p) => ({ choices: [{ delta: { content: p } }] })), ...extra },
});
const answer = (...answers: FakeAnswer[]) => fakeScope.script({ family: "relay", method: "POST", path: "/v1/chat/completions", answers });

function open(over: Partial<Parameters<typeof SkillToWorkflowDialog>[0]> = {}) {
  const spies = { onClose: vi.fn(), toastError: vi.fn(), onCreate: vi.fn(async () => {}) };
  render(<SkillToWorkflowDialog isOpen isDark initialText="做一张海报" apiConfigs={[CHAT]} globalApiKey="g-key" {...spies} {...over} />);
  return spies;
}
const click = (id: string) => fireEvent.click(screen.getByTestId(id));
const output = () => (screen.getByTestId("skill-workflow-output") as HTMLTextAreaElement).value;

beforeEach(async () => {
  await fakeScope.clearRequests();
});

describe("the skill-to-workflow dialog", () => {
  it("generates with the global key and gpt-4o, creates the workflow and closes", async () => {
    const text = JSON.stringify(WORKFLOW);
    await answer(sse([text.slice(0, 10), text.slice(10)]));
    const p = open();
    click("skill-workflow-generate");
    await waitFor(() => expect(p.onCreate).toHaveBeenCalledWith(WORKFLOW));
    await waitFor(() => expect(p.onClose).toHaveBeenCalled());
    const [req] = await fakeScope.requests();
    expect([req?.headers.authorization, (req?.json as { model: string }).model]).toEqual(["Bearer g-key", "gpt-4o"]);
    expect(p.toastError).not.toHaveBeenCalled();
  });

  it("取消 stops a running generation, keeps the streamed text and stays open; a second 取消 closes", async () => {
    await answer(sse(['{"workflowName":"半', "截"], { hangAfterFirst: true }));
    const p = open();
    click("skill-workflow-generate");
    await waitFor(() => expect(output()).toBe('{"workflowName":"半'));
    expect(screen.getByTestId("skill-workflow-generate").textContent).toBe("生成中…");
    click("skill-workflow-cancel");
    await waitFor(() => expect(screen.getByTestId("skill-workflow-generate").textContent).toBe("生成工作流"));
    expect(output()).toBe('{"workflowName":"半');
    expect([p.onClose, p.toastError, p.onCreate].map((f) => f.mock.calls.length)).toEqual([0, 0, 0]);
    click("skill-workflow-cancel");
    expect(p.onClose).toHaveBeenCalled();
  });

  it("reports a stalled stream as a time-out", async () => {
    await answer(sse(["{"], { hangAfterFirst: true }));
    const p = open({ idleMs: 100 });
    click("skill-workflow-generate");
    await waitFor(() => expect(p.toastError).toHaveBeenCalledWith("请求超时，请稍后重试或更换模型。"));
    expect(output()).toBe("{");
  });

  it("asks for a key, and creates from the current result without one only when it parses", async () => {
    const p = open({ globalApiKey: "" });
    click("skill-workflow-generate");
    expect(p.toastError).toHaveBeenLastCalledWith("请先在设置中配置对话模型的 API Key");
    fireEvent.change(screen.getByTestId("skill-workflow-output"), { target: { value: JSON.stringify({ workflowName: "x", steps: [] }) } });
    click("skill-workflow-from-output");
    await waitFor(() => expect(p.toastError).toHaveBeenLastCalledWith("返回格式无效：缺少 steps 数组或 steps 为空"));
    fireEvent.change(screen.getByTestId("skill-workflow-output"), { target: { value: `结果：\`\`\`json\n${JSON.stringify(WORKFLOW)}\n\`\`\`` } });
    await act(async () => click("skill-workflow-from-output"));
    await waitFor(() => expect(p.onCreate).toHaveBeenCalledWith(WORKFLOW));
    expect(await fakeScope.requests()).toEqual([]);
  });

  it("smart conversion replaces the output by the repaired text and creates from it", async () => {
    await answer(sse([JSON.stringify(WORKFLOW)]));
    const p = open();
    fireEvent.change(screen.getByTestId("skill-workflow-output"), { target: { value: "第一步分析，第二步输出" } });
    click("skill-workflow-from-output");
    await waitFor(() => expect(p.onCreate).toHaveBeenCalledWith(WORKFLOW));
    const [req] = await fakeScope.requests();
    expect((req?.json as { messages: { content: string }[] }).messages[1]?.content).toBe("第一步分析，第二步输出");
  });
});
