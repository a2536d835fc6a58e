// The frame's one script writer: its state lives outside React (writerStore), the open flag is the
// panel table's own.
import { useEffect, useMemo, useRef, useState } from "react";
import { useStore } from "zustand";
import type { ModelConfig } from "../../../common/modelConfig";
import { generateId } from "../../../common/ids";
import type { EditorStore } from "../../../editor/store";
import { createOperations } from "./operations";
import { allStylesOf, currentProject, newCustomStyle, projectMetas, type ScriptEnv } from "./projectStore";
import type { ScriptWriter } from "./types";
import { createWriterStore, type WriterStore } from "./writerStore";

const DEFAULT_ENV: ScriptEnv = { now: () => Date.now(), newId: generateId };

export interface ScriptWriterOptions {
  /** Defaults to the page's local storage. */
  storage?: Storage | null;
  env?: ScriptEnv;
  alert?(message: string): void;
}

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch (e) {
    console.warn("[ScriptWriter] 无法使用本地存储:", e);
    return null;
  }
}

/** Opens a picker for text files and hands over the chosen file's text. */
function pickTextFile(onText: (text: string) => void): void {
  const input = document.createElement("input");
  input.type = "file";
  input.accept = ".txt,.md,.text";
  input.onchange = () => {
    const file = input.files?.[0];
    if (!file) return;
    file.text().then(onText, (e: unknown) => console.error("[ScriptWriter] 读取文件失败:", e));
  };
  input.click();
}

export function useScriptWriter(store: EditorStore, apiConfigs: ModelConfig[], globalApiKey: string, options: ScriptWriterOptions = {}): ScriptWriter {
  const inputs = useRef({ apiConfigs, globalApiKey, alert: options.alert });
  inputs.current = { apiConfigs, globalApiKey, alert: options.alert };
  const [core] = useState(() => {
    const writer: WriterStore = createWriterStore({ storage: options.storage === undefined ? pageStorage() : options.storage, env: options.env ?? DEFAULT_ENV });
    const operations = createOperations({
      writer,
      configs: () => inputs.current.apiConfigs,
      globalApiKey: () => inputs.current.globalApiKey,
      alert: (message) => (inputs.current.alert ?? window.alert)(message),
    });
    return { writer, operations };
  });
  useEffect(() => core.writer.start(), [core]);

  const { data, work } = useStore(core.writer.store);
  const isScriptWriterOpen = useStore(store, (s) => s.panelFlags.scriptWriterOpen);
  const chatModels = useMemo(() => apiConfigs.filter((c) => c.type === "Chat"), [apiConfigs]);

  const actions = useMemo(() => {
    const { writer } = core;
    const d = writer.dispatch;
    return {
      setIsScriptWriterOpen: (value: boolean | ((open: boolean) => boolean)) => store.getState().setPanelFlag("scriptWriterOpen", value),
      newProject: () => d({ type: "newProject" }),
      switchProject: (id: string) => d({ type: "switchProject", id }),
      deleteProject: (id: string) => d({ type: "deleteProject", id }),
      setProjectName: (value: string) => d({ type: "setText", field: "name", value }),
      setOutline: (value: string) => d({ type: "setText", field: "outline", value }),
      setEpisodeCount: (count: number) => d({ type: "setEpisodeCount", count }),
      setScriptPromptCustom: (value: string) => d({ type: "setText", field: "scriptPromptCustom", value }),
      setScriptSkillId: (value: string) => d({ type: "setOptionalId", field: "scriptSkillId", value }),
      setExtractionModelId: (value: string) => d({ type: "setText", field: "extractionModelId", value }),
      setExtractionSkillId: (value: string) => d({ type: "setOptionalId", field: "extractionSkillId", value }),
      importTxt: () => pickTextFile((value) => d({ type: "setText", field: "outline", value })),
      addEpisode: () => d({ type: "addEpisode" }),
      removeEpisode: (id: string) => d({ type: "removeEpisode", id }),
      updateEpisode: (id: string, fields: Parameters<ScriptWriter["updateEpisode"]>[1]) => d({ type: "updateEpisode", id, fields }),
      setSelectedEpisodeId: (id: string | null) => d({ type: "selectEpisode", id }),
      setScriptModel: (id: string) => writer.setWork(() => ({ scriptModel: id })),
      addCustomStyle: (label: string, prompt: string) => {
        const tag = newCustomStyle(label, prompt, writer.env);
        d({ type: "addCustomStyle", tag });
        return tag;
      },
      removeCustomStyle: (id: string) => d({ type: "removeCustomStyle", id }),
      updateCustomStyle: (id: string, label: string, prompt: string) => d({ type: "updateCustomStyle", id, label, prompt }),
      cancelGeneration: writer.cancel,
      dismissNotice: (id: number) => writer.setWork((w) => ({ notices: w.notices.filter((n) => n.id !== id) })),
      ...core.operations,
    };
  }, [core, store]);

  const project = currentProject(data);
  const metas = useMemo(() => projectMetas(data.projects), [data.projects]);
  const allStyles = useMemo(() => allStylesOf(data.customStyles), [data.customStyles]);
  const generatingEpisodeIds = useMemo(() => new Set(work.episodeOrder), [work.episodeOrder]);

  return {
    ...actions,
    isScriptWriterOpen,
    project,
    projectMetas: metas,
    currentProjectId: project.id,
    selectedEpisodeId: data.selectedEpisodeId,
    scriptModel: work.scriptModel,
    chatModels,
    allStyles,
    customStyles: data.customStyles,
    busyKeys: work.busyKeys,
    isBusy: (key) => work.busyKeys.has(key),
    isSplitting: work.busyKeys.has("split"),
    splitProgress: work.splitProgress,
    generatingEpisodeIds,
    isGeneratingEpisode: work.episodeOrder.at(-1) ?? null,
    episodeDrafts: work.episodeDrafts,
    generatingConceptKeys: work.generatingConceptKeys,
    isExtracting: work.busyKeys.has("extraction"),
    extractProgress: work.extractProgress,
    isGeneratingStyle: work.isGeneratingStyle,
    notices: work.notices,
  };
}
