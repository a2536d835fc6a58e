// The script writer's requests: splits, episode scripts, concept prompts, extraction and the style
// assistant. Results go to the project an operation started on, even when the user switched since.
import { cutJsonObject } from "../../../chat/chatStream";
import type { ChatTarget } from "../../../chat/chatRequest";
import type { ModelConfig } from "../../../common/modelConfig";
import { getSavedSkills } from "../../../common/savedSkills";
import { getSystemPromptById } from "../promptLibrary";
import {
  EMPTY_EXTRACTION, KIND_WORD, completionText, extractionOf, extractionSystemPrompt, extractionUserPrompt, manualId, manualSystemPrompt,
  manualUserPrompt, mergeManual, withIdentity,
} from "./extraction";
import { allStylesOf, clampEpisodeCount, currentProject } from "./projectStore";
import { errorMessage, isAbort, scriptChat, scriptTarget, waitUnlessAborted, type ScriptChatRequest } from "./requests";
import { parseScenes } from "./scenes";
import {
  CONCEPT_FIELD, EXPAND_SYSTEM_PROMPT, STYLE_ASSISTANT_PROMPT, conceptSystemPrompt, conceptUserPrompt, expandPrompt, fullEpisodePrompt,
} from "./scriptPrompts";
import {
  SCRIPT_DIRECTOR_PROMPT, SPLIT_RETRIES, askedCount, carriedSummary, chunkOutline, continuationPrompt, durationPrompt, durationRefusal,
  episodesOf, firstChunkPrompt, mergeDurationSegments, mergeSplitEpisodes, parseAnswerList, retryText, retryWaitMs, segmentCount, segmentsOf,
  withCustomConstraints,
} from "./splitting";
import { conceptRequestKey, episodeOperationKey, type ConceptGrid, type ExtractionKind, type GeneratedStyle, type ScriptEpisode, type ScriptExtraction, type ScriptProject } from "./types";
import { setWithKey, type WriterStore } from "./writerStore";

export const NO_OUTLINE = "请先输入大纲内容";
export const SPLIT_PROGRESS_CLEAR_MS = 3000;
export const EXTRACT_PROGRESS_CLEAR_MS = 5000;
const CANCELLED = "已取消";

export interface OperationDeps {
  writer: WriterStore;
  configs(): readonly ModelConfig[];
  globalApiKey(): string;
  alert(message: string): void;
  /** The prompt of a system-prompt source id (saved skill or library entry). */
  systemPrompt?(id: string): string | undefined;
  /** The content of a saved skill. */
  skillContent?(id: string): string | undefined;
}

const defaultSkillContent = (id: string) => getSavedSkills().find((s) => s.id === id)?.content;

/** Parses the object between the first "{" and the last "}"; fails with the parse message. */
export function parseAnswerObject(answer: string): Record<string, unknown> {
  const start = answer.indexOf("{");
  const end = answer.lastIndexOf("}");
  if (start < 0 || end <= start) throw new Error("返回内容中没有 JSON 对象");
  const value: unknown = JSON.parse(answer.slice(start, end + 1));
  if (!value || typeof value !== "object" || Array.isArray(value)) throw new Error("返回内容不是 JSON 对象");
  return value as Record<string, unknown>;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

export function createOperations(deps: OperationDeps) {
  const { writer } = deps;
  const state = () => writer.store.getState();
  const project = () => currentProject(state().data);
  const systemPrompt = deps.systemPrompt ?? ((id: string) => getSystemPromptById(id));
  const skillContent = deps.skillContent ?? defaultSkillContent;
  const patch = (projectId: string, change: (p: ScriptProject) => Partial<ScriptProject>) =>
    writer.dispatch({ type: "patchProject", projectId, patch: change });

  function target(modelId: string): ChatTarget | null {
    const choice = scriptTarget(deps.configs(), modelId, deps.globalApiKey());
    if ("alert" in choice) {
      deps.alert(choice.alert);
      return null;
    }
    return choice.target;
  }

  const splitSystemPrompt = (p: ScriptProject) => {
    const skill = p.scriptSkillId ? systemPrompt(p.scriptSkillId) : undefined;
    return withCustomConstraints(skill?.trim() ? skill : SCRIPT_DIRECTOR_PROMPT, p.scriptPromptCustom);
  };

  const progress = (t: string) => writer.setProgress("splitProgress", t);

  async function withRetries(send: () => Promise<string>, signal: AbortSignal): Promise<string> {
    for (let attempt = 0; ; attempt++) {
      try {
        return await send();
      } catch (e) {
        if (isAbort(e) || signal.aborted || attempt >= SPLIT_RETRIES) throw e;
        console.warn("[ScriptWriter] 分集请求失败，准备重试:", e);
        progress(retryText(attempt));
        await waitUnlessAborted(retryWaitMs(attempt), signal);
      }
    }
  }

  /** Runs a cancellable operation under its mark, its failure and cancellation told in its progress line. */
  async function runMarked(
    key: "split" | "extraction", failLog: string, failText: string, body: (signal: AbortSignal) => Promise<void>,
  ): Promise<void> {
    const field = key === "split" ? "splitProgress" : "extractProgress";
    const controller = writer.begin(key);
    if (!controller) return;
    try {
      await body(controller.signal);
    } catch (e) {
      if (isAbort(e)) writer.setProgress(field, CANCELLED);
      else {
        console.error(failLog, e);
        writer.setProgress(field, failText + errorMessage(e));
      }
    } finally {
      writer.end(key, controller);
      writer.clearProgressLater(field, key === "split" ? SPLIT_PROGRESS_CLEAR_MS : EXTRACT_PROGRESS_CLEAR_MS);
    }
  }

  async function smartSplitEpisodes(count?: number): Promise<void> {
    const p = project();
    if (!p.outline.trim()) return deps.alert(NO_OUTLINE);
    const total = clampEpisodeCount(count ?? p.episodeCount);
    const t = target(state().work.scriptModel);
    if (!t) return;
    await runMarked("split", "[ScriptWriter] 智能分集失败:", "分集失败: ", async (signal) => {
      const chunks = chunkOutline(p.outline);
      const k = chunks.length;
      progress(k > 1 ? `长文案续读模式：共 ${k} 段，正在处理第 1 段...` : `正在按 ${total} 集分析大纲...`);
      const system = splitSystemPrompt(p);
      const made: ScriptEpisode[] = [];
      let previous: ScriptEpisode[] = [];
      for (const [i, chunk] of chunks.entries()) {
        if (signal.aborted) throw new DOMException("The operation was aborted.", "AbortError");
        const asked = askedCount(total, made.length, i, k);
        const user = i === 0 ? firstChunkPrompt(asked, chunk) : continuationPrompt(carriedSummary(previous), made.length + 1, asked, chunk);
        progress(k > 1 ? `续读：第 ${i + 1}/${k} 段，AI 正在拆解剧情...` : "AI 正在拆解剧情...");
        const answer = await withRetries(() => scriptChat(t, { system, user, stream: true, maxTokens: 40000, signal }), signal);
        progress("正在解析分集结果...");
        previous = episodesOf(parseAnswerList(answer), made.length, writer.env.newId);
        made.push(...previous);
      }
      patch(p.id, (now) => mergeSplitEpisodes(now, made, total));
      progress("分集完成！");
    });
  }

  async function smartSplitByDuration(totalSeconds: number, segmentSeconds: number): Promise<void> {
    const p = project();
    if (!p.outline.trim()) return deps.alert(NO_OUTLINE);
    const refusal = durationRefusal(totalSeconds, segmentSeconds);
    if (refusal) return deps.alert(refusal);
    const t = target(state().work.scriptModel);
    if (!t) return;
    await runMarked("split", "[ScriptWriter] 时长分段失败:", "分段失败: ", async (signal) => {
      progress(`正在按时长分段（共 ${segmentCount(totalSeconds, segmentSeconds)} 个片段）...`);
      const request = { system: splitSystemPrompt(p), user: durationPrompt(p.outline, totalSeconds, segmentSeconds), stream: true, maxTokens: 40000, signal };
      progress("AI 正在按时长节奏拆解...");
      const answer = await scriptChat(t, request);
      progress("正在解析分段结果...");
      const segments = segmentsOf(parseAnswerList(answer), segmentSeconds, writer.env.newId);
      patch(p.id, (now) => mergeDurationSegments(now, segments, totalSeconds, segmentSeconds));
      progress("时长分段完成！");
    });
  }

  const setDraft = (id: string, draft: string | undefined) =>
    writer.setWork((w) => {
      const drafts = { ...w.episodeDrafts };
      if (draft === undefined) delete drafts[id];
      else drafts[id] = draft;
      return { episodeDrafts: drafts };
    });

  async function generateEpisodeScript(episodeId: string): Promise<void> {
    const p = project();
    const episode = p.episodes.find((e) => e.id === episodeId);
    if (!episode) return;
    const t = target(state().work.scriptModel);
    if (!t) return;
    const key = episodeOperationKey(episodeId);
    const controller = writer.begin(key);
    if (!controller) return;
    const expand = !episode.segmentDetail;
    const request: ScriptChatRequest = {
      system: withCustomConstraints(expand ? EXPAND_SYSTEM_PROMPT : SCRIPT_DIRECTOR_PROMPT, p.scriptPromptCustom),
      user: expand ? expandPrompt(p, episode) : fullEpisodePrompt(p, episode),
      stream: true,
      maxTokens: 40000,
      signal: controller.signal,
      onText: (draft) => setDraft(episodeId, draft),
    };
    writer.setWork((w) => ({ episodeOrder: [...w.episodeOrder.filter((id) => id !== episodeId), episodeId] }));
    setDraft(episodeId, "");
    const store = (fields: Partial<ScriptEpisode>) => writer.dispatch({ type: "updateEpisode", projectId: p.id, id: episodeId, fields });
    try {
      const script = await scriptChat(t, request);
      store(expand ? { expandedScript: script, scenes: parseScenes(script) } : { content: script });
    } catch (e) {
      if (isAbort(e)) {
        // Stopping keeps what was written so far.
        const partial = state().work.episodeDrafts[episodeId];
        if (partial) store(expand ? { expandedScript: partial } : { content: partial });
      } else {
        console.error("[ScriptWriter] 生成剧本失败:", e);
        writer.notify(`生成剧本失败: ${errorMessage(e)}`);
      }
    } finally {
      setDraft(episodeId, undefined);
      writer.setWork((w) => ({ episodeOrder: w.episodeOrder.filter((id) => id !== episodeId) }));
      writer.end(key, controller);
      writer.flush();
    }
  }

  const allStyles = () => allStylesOf(state().data.customStyles);

  async function generateSceneConceptArt(episodeId: string, sceneNumber: number, styleId?: string, grid: ConceptGrid = 25): Promise<void> {
    const p = project();
    const episode = p.episodes.find((e) => e.id === episodeId);
    const scene = episode?.scenes?.find((s) => s.sceneNumber === sceneNumber);
    if (!episode || !scene) return;
    const t = target(state().work.scriptModel);
    if (!t) return;
    const key = conceptRequestKey(episodeId, sceneNumber, grid);
    if (state().work.generatingConceptKeys.has(key)) return;
    writer.setWork((w) => ({ generatingConceptKeys: setWithKey(w.generatingConceptKeys, key, true) }));
    const chosen = !!styleId && styleId !== "auto";
    const style = chosen ? allStyles().find((s) => s.id === styleId) ?? null : null;
    try {
      const answer = await scriptChat(t, {
        system: conceptSystemPrompt(grid, chosen), user: conceptUserPrompt(scene, episode, grid, style), stream: false, maxTokens: 4000,
      });
      const object = cutJsonObject(answer);
      if (!object) {
        console.warn("[ScriptWriter] 概念图提示词回复中没有 JSON:", answer.slice(0, 200));
        return;
      }
      const fields = { [CONCEPT_FIELD[grid]]: text(object.conceptPrompt), emotionTone: text(object.emotionTone) };
      patch(p.id, (now) => ({
        episodes: now.episodes.map((e) =>
          e.id !== episodeId ? e : { ...e, scenes: (e.scenes ?? []).map((s) => (s.sceneNumber === sceneNumber ? { ...s, ...fields } : s)) },
        ),
      }));
    } catch (e) {
      console.error("[ScriptWriter] 生成场次概念图失败:", e);
    } finally {
      writer.setWork((w) => ({ generatingConceptKeys: setWithKey(w.generatingConceptKeys, key, false) }));
    }
  }

  const extractProgress = (t: string) => writer.setProgress("extractProgress", t);

  function identityOf(p: ScriptProject): string | undefined {
    if (!p.extractionSkillId) return undefined;
    try {
      return skillContent(p.extractionSkillId) || undefined;
    } catch (e) {
      console.warn("[ScriptWriter] 读取提取 Skill 身份失败:", e);
      return undefined;
    }
  }

  async function extractCharactersScenesProps(styleId?: string): Promise<void> {
    const p = project();
    if (!p.outline.trim()) return deps.alert(NO_OUTLINE);
    const t = target(p.extractionModelId || state().work.scriptModel);
    if (!t) return;
    const artStyle = styleId || p.extractionArtStyle || "auto";
    const style = allStyles().find((s) => s.id === artStyle);
    if (state().work.busyKeys.has("extraction")) return;
    patch(p.id, () => ({ extractionArtStyle: artStyle }));
    await runMarked("extraction", "[ScriptWriter] 提取失败:", "提取失败: ", async (signal) => {
      extractProgress("正在分析剧本内容...");
      const system = withIdentity(identityOf(p), extractionSystemPrompt(style));
      const answer = await scriptChat(t, { system, user: extractionUserPrompt(p.outline), stream: false, maxTokens: 16000, signal });
      extractProgress("正在解析提取结果...");
      let extraction: ScriptExtraction;
      try {
        extraction = extractionOf(parseAnswerObject(answer));
      } catch (e) {
        // The previous extraction stays: an unreadable answer must not wipe it.
        console.error("[ScriptWriter] 解析提取结果失败", e);
        throw e;
      }
      patch(p.id, () => ({ extraction }));
      extractProgress(completionText(extraction));
    });
  }

  async function extractCharactersScenesPropsManual(styleId: string, kind: ExtractionKind, name: string): Promise<void> {
    if (!name.trim()) return;
    const p = project();
    if (!p.outline.trim()) return deps.alert(NO_OUTLINE);
    const t = target(p.extractionModelId || state().work.scriptModel);
    if (!t) return;
    const style = allStyles().find((s) => s.id === (styleId || p.extractionArtStyle || "auto"));
    const word = KIND_WORD[kind];
    await runMarked("extraction", "[ScriptWriter] 手动提取失败:", "提取失败: ", async (signal) => {
      extractProgress(`正在提取「${name}」这个${word}...`);
      const system = withIdentity(identityOf(p), manualSystemPrompt(style));
      const answer = await scriptChat(t, { system, user: manualUserPrompt(p.outline, kind, name), stream: false, maxTokens: 8000, signal });
      extractProgress("正在解析并合并...");
      let found: ScriptExtraction = EMPTY_EXTRACTION;
      try {
        found = extractionOf(parseAnswerObject(answer));
      } catch (e) {
        console.error("[ScriptWriter] 手动提取解析失败", e);
      }
      let added = 0;
      patch(p.id, (now) => {
        const merged = mergeManual(now.extraction, found, kind, () => manualId(writer.env.now()));
        added = merged.added;
        return { extraction: merged.extraction };
      });
      extractProgress(`已添加 ${added} 个${word}：「${name}」`);
    });
  }

  async function generateStyleWithAI(description: string): Promise<GeneratedStyle | null> {
    const choice = scriptTarget(deps.configs(), state().work.scriptModel, deps.globalApiKey());
    if ("alert" in choice) return null;
    writer.setWork(() => ({ isGeneratingStyle: true }));
    try {
      const answer = await scriptChat(choice.target, { system: STYLE_ASSISTANT_PROMPT, user: description, stream: false, maxTokens: 500 });
      const object = cutJsonObject(answer);
      return object ? { label: text(object.label) || "自定义", prompt: text(object.prompt) } : null;
    } catch (e) {
      console.warn("[ScriptWriter] AI 生成风格失败:", e);
      return null;
    } finally {
      writer.setWork(() => ({ isGeneratingStyle: false }));
    }
  }

  return {
    smartSplitEpisodes, smartSplitByDuration, generateEpisodeScript, generateSceneConceptArt, extractCharactersScenesProps,
    extractCharactersScenesPropsManual, generateStyleWithAI,
  };
}

export type ScriptOperations = ReturnType<typeof createOperations>;
