import { describe, expect, it } from "vitest";
import { describeWorkflowError, maskKey } from "./errors";
import { closeOpenBrackets, extractWorkflowJson, parseWorkflowText } from "./parse";

const step = (n: number) => ({ id: `step_${n}`, name: `第${n}步`, description: `做第${n}件事`, systemPrompt: `你负责第${n}步` });
const WORKFLOW = { workflowName: "写作流程", steps: [step(1), step(2)] };
const JSON_TEXT = JSON.stringify(WORKFLOW);

describe("parseWorkflowText", () => {
  it.each([
    ["bare JSON", JSON_TEXT],
    ["prose, a json fence with a trailing comma before ], more prose", `好的，这是结果：\n\`\`\`json\n${JSON_TEXT.replace("]}", ",]}")}\n\`\`\`\n希望有帮助。`],
    ["a BOM, CR LF line ends and NUL characters", `\uFEFF${JSON.stringify(WORKFLOW, null, 2).replace(/\n/g, "\r\n")}\0`],
    ["wrapped in 【】", `【 ${JSON_TEXT} 】`],
    ["an early object before the named one", `{"note": "x"} 然后 ${JSON_TEXT}`],
    ["a closing remark", `${JSON_TEXT}\n上述 JSON 已经包含完整的工作流。`],
    ["cut off after the last step", JSON_TEXT.slice(0, -2)],
    ["a fence that is never closed", `\`\`\`json\n${JSON_TEXT}`],
  ])("reads %s", (_name, text) => {
    expect(parseWorkflowText(text)).toEqual({ result: WORKFLOW, errorMessage: "" });
  });

  it("normalises data, workflow_name, step_list and a step with only step_name", () => {
    const text = JSON.stringify({ data: { workflow_name: "图像", step_list: [{ step_name: "构图" }] } });
    expect(parseWorkflowText(text).result).toEqual({ workflowName: "图像", steps: [{ id: "step_1", name: "构图", description: "", systemPrompt: "" }] });
  });

  it("fills names, ids and prompts and keeps the inputs as given", () => {
    const text = JSON.stringify({ result: { workflowName: "", workflow_inputs: [{ id: "img" }], steps: [5, { desc: "描述", system_prompt: "" }] } });
    expect(parseWorkflowText(text).result).toEqual({
      workflowName: "未命名工作流",
      workflowInputs: [{ id: "img" }],
      steps: [
        { id: "step_1", name: "步骤1", description: "", systemPrompt: "" },
        { id: "step_2", name: "步骤2", description: "描述", systemPrompt: "描述" },
      ],
    });
  });

  it.each([
    ["an empty steps list", JSON.stringify({ workflowName: "x", steps: [] }), "返回格式无效：缺少 steps 数组或 steps 为空"],
    ["a cut inside a string", JSON_TEXT.slice(0, JSON_TEXT.indexOf("你负责第2步") + 3), "返回格式无效：无法解析 JSON，请重试或精简 Skill 内容"],
    ["prose only", "无法完成", "返回格式无效：无法解析 JSON，请重试或精简 Skill 内容"],
    ["an array", "[1, 2]", "返回格式无效：缺少有效 JSON 对象"],
  ])("refuses %s", (_name, text, errorMessage) => {
    expect(parseWorkflowText(text)).toEqual({ result: null, errorMessage });
  });
});

describe("closeOpenBrackets", () => {
  it.each([
    // The brackets close in the order they were opened.
    ['{"steps":[{"id":"step_1"', '{"steps":[{"id":"step_1"}]}'],
    ['{"a":{"b":[1,[2', '{"a":{"b":[1,[2]]}}'],
    // Brackets inside strings do not count.
    ['{"name":"a]}{[b","steps":[1', '{"name":"a]}{[b","steps":[1]}'],
    ['{"a":"say \\"[\\"","b":[', '{"a":"say \\"[\\"","b":[]}'],
    ['{"steps":[{"id":"step_1"},', '{"steps":[{"id":"step_1"},]}'],
  ])("%s", (before, after) => {
    expect(closeOpenBrackets(before)).toBe(after);
  });

  it.each([['{"steps":[{"systemPrompt":"写到一半'], ['{"a":'], ["no object"]])("leaves %s unparsable", (text) => {
    expect(closeOpenBrackets(text)).toBeNull();
  });

  it("cuts a balanced object out of surrounding prose", () => {
    expect(extractWorkflowJson(`前言 {"a":"}"} 后记 {"b":1}`)).toBe('{"a":"}"}');
  });
});

describe("describeWorkflowError", () => {
  it.each([
    ["", "请求失败，请检查网络或到设置中确认该模型的 API 地址与 Key 后重试。"],
    ["[object Object]", "请求失败，请检查网络或到设置中确认该模型的 API 地址与 Key 后重试。"],
    // Connection words win over a status in the same text.
    ["Failed to fetch (401)", "当前模型接口连接失败，请检查网络或到设置中确认该模型的 API 地址与 Key 是否正确。"],
    ['{"error":"Unauthorized"}', "API Key 无效或已过期，请在设置中检查该模型的 Key。"],
    ["404 page not found, timeout", "当前模型接口地址不可用，请在设置中检查该模型的 API 地址。"],
    ["Request timed out: no data for 120 s", "请求超时，请稍后重试或更换模型。"],
    ["返回格式无效：缺少 steps 数组或 steps 为空", "模型返回格式有误，请重试或精简 Skill 内容后再生成。"],
    ["cannot create node", "创建工作流时出错，请重试。若仍失败可尝试精简 Skill 内容或更换模型。"],
    ["x".repeat(121), "请求失败，请检查网络或该模型的 API 设置后重试。"],
    ["配额不足", "配额不足"],
  ])("%j", (message, text) => {
    expect(describeWorkflowError(message)).toBe(text);
  });

  it("masks every occurrence of the key", () => {
    expect(maskKey("bad key sk-1, sk-1 again", "sk-1")).toBe("bad key ***, *** again");
    expect(maskKey("nothing", "")).toBe("nothing");
  });
});
