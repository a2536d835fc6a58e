// For the script writer's benchmark in the real page: one episode script streamed through the
// writer (draft shown in a text area, projects kept in the page's storage) against the same
// stream read straight into a bare text area.
import { deltaContent, readChatStream } from "../../../chat/chatStream";
import { postChat } from "../../../chat/chatRequest";
import { generateId } from "../../../common/ids";
import { apiConfigStore } from "../../../generation/apiConfigStore";
import { createOperations } from "./operations";
import { SCRIPT_CURRENT_ID_KEY, SCRIPT_CUSTOM_STYLES_KEY, SCRIPT_PROJECTS_KEY } from "./projectStore";
import { scriptTarget } from "./requests";
import type { ScriptProject } from "./types";
import { createWriterStore } from "./writerStore";

export interface StreamRun {
  ms: number;
  chars: number;
  /** Project-list writes while the script streamed, the last one included. */
  writes: number;
}

const KEYS = [SCRIPT_PROJECTS_KEY, SCRIPT_CURRENT_ID_KEY, SCRIPT_CUSTOM_STYLES_KEY];

function storedProjects(projectCount: number, episodeCount: number): ScriptProject[] {
  const now = Date.now();
  return Array.from({ length: projectCount }, (_, p) => ({
    id: `bench-${p}`, name: `项目 ${p}`, outline: "大纲".repeat(2000), episodeCount, createdAt: now, updatedAt: now - p,
    episodes: Array.from({ length: episodeCount }, (_, i) => ({
      id: `bench-${p}-${i}`, index: i + 1, title: `第${i + 1}集`, content: `第${i + 1}集的概要，林风在雨夜回到山门。`.repeat(8),
    })),
  }));
}

function textArea(): HTMLTextAreaElement {
  const area = document.createElement("textarea");
  area.style.cssText = "position:fixed;left:0;top:0;width:400px;height:300px;z-index:9999";
  document.body.append(area);
  return area;
}

function modelId(): string {
  return apiConfigStore.getConfigs().find((c) => c.type === "Chat")?.id ?? "";
}

async function throughWriter(projectCount: number, episodeCount: number): Promise<StreamRun> {
  const saved = KEYS.map((k) => localStorage.getItem(k));
  const area = textArea();
  localStorage.setItem(SCRIPT_PROJECTS_KEY, JSON.stringify(storedProjects(projectCount, episodeCount)));
  localStorage.setItem(SCRIPT_CURRENT_ID_KEY, "bench-0");
  const writer = createWriterStore({ storage: localStorage, env: { now: () => Date.now(), newId: generateId } });
  const stop = writer.start();
  const operations = createOperations({
    writer,
    configs: () => apiConfigStore.getConfigs(),
    globalApiKey: () => apiConfigStore.getGlobalApiKey(),
    alert: (m) => {
      throw new Error(m);
    },
  });
  writer.setWork(() => ({ scriptModel: modelId() }));
  const unsubscribe = writer.store.subscribe((s, prev) => {
    const draft = s.work.episodeDrafts["bench-0-0"];
    if (draft !== undefined && draft !== prev.work.episodeDrafts["bench-0-0"]) area.value = draft;
  });
  try {
    const before = writer.projectWrites();
    const t0 = performance.now();
    await operations.generateEpisodeScript("bench-0-0");
    const ms = performance.now() - t0;
    const episode = writer.store.getState().data.projects[0]?.episodes[0];
    return { ms, chars: episode?.expandedScript?.length ?? 0, writes: writer.projectWrites() - before };
  } finally {
    unsubscribe();
    stop();
    writer.stop();
    area.remove();
    KEYS.forEach((k, i) => (saved[i] === null ? localStorage.removeItem(k) : localStorage.setItem(k, saved[i] as string)));
  }
}

async function bare(): Promise<StreamRun> {
  const choice = scriptTarget(apiConfigStore.getConfigs(), modelId(), apiConfigStore.getGlobalApiKey());
  if ("alert" in choice) throw new Error(choice.alert);
  const area = textArea();
  try {
    const t0 = performance.now();
    const response = await postChat(choice.target, { model: choice.target.model, stream: true, messages: [{ role: "user", content: "写剧本" }] });
    if (!response.ok) throw new Error(`status ${response.status}`);
    const read = await readChatStream(response, { pick: deltaContent, onPiece: (_p, text) => void (area.value = text) });
    return { ms: performance.now() - t0, chars: read.text.length, writes: 0 };
  } finally {
    area.remove();
  }
}

export const scriptWriterBenchHarness = { throughWriter, bare };
export type ScriptWriterBenchHarness = typeof scriptWriterBenchHarness;
