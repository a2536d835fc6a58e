// The dialog's three actions (generate, continue, create from the current result) and its paste,
// one at a time; a stop aborts the running request and keeps what was streamed.
import { useCallback, useEffect, useRef, useState } from "react";
import type { ModelConfig } from "../../common/modelConfig";
import { useLatest } from "../../common/useLatest";
import type { SkillWorkflow } from "../../editor/types";
import { continueSkillWorkflow, convertSkillToWorkflow, isAbort, repairWorkflowText } from "./converter";
import { describeWorkflowError, errorMessageOf, maskKey } from "./errors";
import { parseWorkflowText } from "./parse";
import { chosenModel, NO_KEY, workflowTarget, type WorkflowTarget } from "./target";

export interface SkillWorkflowServices {
  apiConfigs: readonly ModelConfig[];
  globalApiKey: string;
  onCreate(workflow: SkillWorkflow): Promise<void> | void;
  onError(message: string): void;
  onClose(): void;
  /** Tests shorten the stream's inactivity limit. */
  idleMs?: number;
}

const NO_SKILL = "请先输入 Skill 内容";

export function useSkillWorkflow(services: SkillWorkflowServices, initial: { text: string; model: string; open: boolean }) {
  const [skillText, setSkillText] = useState(initial.text);
  const [modelId, setModelId] = useState(initial.model);
  const [output, setOutput] = useState("");
  const [generating, setGenerating] = useState(false);
  const [converting, setConverting] = useState(false);
  const running = useRef<AbortController | null>(null);
  const latest = useLatest(services);

  useEffect(() => {
    if (!initial.open) return;
    setSkillText(initial.text);
    setModelId(initial.model);
  }, [initial.open, initial.text, initial.model]);

  // A closed or unmounted dialog has nothing to wait for.
  useEffect(() => () => running.current?.abort(), []);

  const model = chosenModel(services.apiConfigs, modelId);

  /** Runs one action with its own abort signal; failures go to the toast through the table, a stop says nothing. */
  const run = useCallback(async (flag: (on: boolean) => void, body: (signal: AbortSignal) => Promise<void>, key: string) => {
    if (running.current) return;
    const stop = new AbortController();
    running.current = stop;
    flag(true);
    try {
      await body(stop.signal);
    } catch (e) {
      if (isAbort(e)) console.info("[SkillToWorkflow] 已取消");
      else {
        const message = maskKey(errorMessageOf(e), key);
        console.error("[SkillToWorkflow] 失败:", message);
        latest.current.onError(describeWorkflowError(message));
      }
    } finally {
      running.current = null;
      flag(false);
    }
  }, [latest]);

  const finish = async (workflow: SkillWorkflow) => {
    await latest.current.onCreate(workflow);
    setOutput("");
    latest.current.onClose();
  };

  const targetOrFail = (): WorkflowTarget | null => {
    const target = workflowTarget(model, latest.current.globalApiKey);
    if (!target) latest.current.onError(NO_KEY);
    return target;
  };

  const generate = () => {
    const text = skillText.trim();
    if (!text) return latest.current.onError(NO_SKILL);
    const target = targetOrFail();
    if (!target) return;
    setOutput("");
    void run(setGenerating, async (signal) => {
      const workflow = await convertSkillToWorkflow({ ...target, skillText: text, onStreamChunk: setOutput, signal, idleMs: latest.current.idleMs });
      await finish(workflow);
    }, target.apiKey);
  };

  const continueOutput = () => {
    const text = skillText.trim();
    if (!text) return latest.current.onError(NO_SKILL);
    if (!output.trim()) return;
    const target = targetOrFail();
    if (!target) return;
    const existing = output;
    void run(setGenerating, async (signal) => {
      const workflow = await continueSkillWorkflow({ ...target, skillText: text, existingContent: existing, onStreamChunk: setOutput, signal, idleMs: latest.current.idleMs });
      await finish(workflow);
    }, target.apiKey);
  };

  const createFromOutput = () => {
    if (!output.trim()) return;
    const local = parseWorkflowText(output);
    const target = workflowTarget(model, latest.current.globalApiKey);
    void run(setConverting, async (signal) => {
      if (local.result) return finish(local.result);
      if (!target || !model) {
        latest.current.onError(local.errorMessage || "当前解析结果无法识别为有效工作流，可尝试续写或重新生成");
        return;
      }
      const repaired = await repairWorkflowText({ ...target, content: output, signal, idleMs: latest.current.idleMs });
      setOutput(repaired);
      const again = parseWorkflowText(repaired);
      if (again.result) return finish(again.result);
      latest.current.onError(again.errorMessage || "智能转换后仍无法解析为工作流，请尝试续写或精简内容");
    }, target?.apiKey ?? "");
  };

  const paste = () => {
    navigator.clipboard
      .readText()
      .then((text) => {
        if (text.trim()) setOutput(text.trim());
      })
      .catch((e: unknown) => {
        console.error("[SkillToWorkflow] 读取剪贴板失败:", e);
        latest.current.onError("无法读取剪贴板，请确保已允许剪贴板权限");
      });
  };

  /** Aborts the running request, if any; answers whether there was one. */
  const stop = (): boolean => {
    if (!running.current) return false;
    running.current.abort();
    return true;
  };

  return {
    skillText, setSkillText, modelId, setModelId, model, output, setOutput, generating, converting,
    generate, continueOutput, createFromOutput, paste, stop,
  };
}
