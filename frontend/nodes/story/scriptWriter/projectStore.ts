// Script projects and custom styles: what is stored, how it is read back, and every change as one
// pure reducer. Time and ids come in through `ScriptEnv` so the reducer stays pure.
import { BUILT_IN_STYLES } from "./styles";
import type { EpisodeFields, ScriptEpisode, ScriptProject, ScriptProjectMeta, StyleTag } from "./types";

export const SCRIPT_PROJECTS_KEY = "corvalendix_script_projects";
export const SCRIPT_CURRENT_ID_KEY = "corvalendix_script_current_id";
export const SCRIPT_CUSTOM_STYLES_KEY = "script_custom_styles";

export const DEFAULT_PROJECT_NAME = "未命名剧本";
export const DEFAULT_EPISODE_COUNT = 5;
export const MAX_EPISODE_COUNT = 100;

export interface ScriptEnv {
  now(): number;
  newId(): string;
}

export interface ScriptState {
  projects: ScriptProject[];
  currentProjectId: string;
  customStyles: StyleTag[];
  selectedEpisodeId: string | null;
}

type TextField = "name" | "outline" | "scriptPromptCustom" | "extractionModelId";
type OptionalIdField = "scriptSkillId" | "extractionSkillId";

export type ScriptAction =
  | { type: "newProject" }
  | { type: "switchProject"; id: string }
  | { type: "deleteProject"; id: string }
  | { type: "setText"; field: TextField; value: string }
  | { type: "setOptionalId"; field: OptionalIdField; value: string }
  | { type: "setEpisodeCount"; count: number }
  | { type: "addEpisode" }
  | { type: "removeEpisode"; id: string }
  | { type: "updateEpisode"; id: string; fields: EpisodeFields; projectId?: string }
  /** A generation result for the project it started on (the user may have switched since). */
  | { type: "patchProject"; projectId: string; patch(project: ScriptProject): Partial<ScriptProject> }
  | { type: "selectEpisode"; id: string | null }
  | { type: "addCustomStyle"; tag: StyleTag }
  | { type: "updateCustomStyle"; id: string; label: string; prompt: string }
  | { type: "removeCustomStyle"; id: string };

export const defaultEpisodeTitle = (index: number) => `第${index}集`;

export function freshProject(env: ScriptEnv): ScriptProject {
  const now = env.now();
  return { id: env.newId(), name: DEFAULT_PROJECT_NAME, outline: "", episodeCount: DEFAULT_EPISODE_COUNT, episodes: [], createdAt: now, updatedAt: now };
}

export function clampEpisodeCount(count: number): number {
  const n = Math.floor(count);
  return Number.isFinite(n) ? Math.min(MAX_EPISODE_COUNT, Math.max(1, n)) : 1;
}

export const renumber = (episodes: readonly ScriptEpisode[]): ScriptEpisode[] =>
  episodes.map((e, i) => (e.index === i + 1 ? e : { ...e, index: i + 1 }));

/** The list is never empty: loading and deleting both keep one project. */
export function currentProject(state: ScriptState): ScriptProject {
  return state.projects.find((p) => p.id === state.currentProjectId) ?? (state.projects[0] as ScriptProject);
}

export function projectMetas(projects: readonly ScriptProject[]): ScriptProjectMeta[] {
  return projects
    .map((p) => ({ id: p.id, name: p.name, episodeCount: p.episodes.length, updatedAt: p.updatedAt }))
    .sort((a, b) => b.updatedAt - a.updatedAt);
}

export const allStylesOf = (custom: readonly StyleTag[]): StyleTag[] => [...BUILT_IN_STYLES, ...custom];

function replaceProject(state: ScriptState, id: string, env: ScriptEnv, next: (p: ScriptProject) => ScriptProject): ScriptState {
  let changed = false;
  const projects = state.projects.map((p) => {
    if (p.id !== id) return p;
    changed = true;
    return { ...next(p), updatedAt: env.now() };
  });
  return changed ? { ...state, projects } : state;
}

const changeProject = (state: ScriptState, id: string, env: ScriptEnv, change: (p: ScriptProject) => Partial<ScriptProject>) =>
  replaceProject(state, id, env, (p) => ({ ...p, ...change(p) }));

function withoutKey<T extends object, K extends keyof T>(record: T, key: K): T {
  const copy = { ...record };
  delete copy[key];
  return copy;
}

export function scriptReducer(state: ScriptState, action: ScriptAction, env: ScriptEnv): ScriptState {
  const current = currentProject(state).id;
  const onCurrent = (change: (p: ScriptProject) => Partial<ScriptProject>) => changeProject(state, current, env, change);
  switch (action.type) {
    case "newProject": {
      const project = freshProject(env);
      return { ...state, projects: [project, ...state.projects], currentProjectId: project.id, selectedEpisodeId: null };
    }
    case "switchProject":
      if (!state.projects.some((p) => p.id === action.id)) return state;
      return { ...state, currentProjectId: action.id, selectedEpisodeId: null };
    case "deleteProject": {
      const projects = state.projects.filter((p) => p.id !== action.id);
      if (projects.length === state.projects.length) return state;
      if (projects.length === 0) {
        const project = freshProject(env);
        return { ...state, projects: [project], currentProjectId: project.id, selectedEpisodeId: null };
      }
      const currentProjectId = action.id === state.currentProjectId ? (projects[0] as ScriptProject).id : state.currentProjectId;
      return { ...state, projects, currentProjectId, selectedEpisodeId: null };
    }
    case "setText":
      return onCurrent(() => ({ [action.field]: action.value }));
    case "setOptionalId":
      return replaceProject(state, current, env, (p) => (action.value ? { ...p, [action.field]: action.value } : withoutKey(p, action.field)));
    case "setEpisodeCount":
      return onCurrent(() => ({ episodeCount: clampEpisodeCount(action.count) }));
    case "addEpisode":
      return onCurrent((p) => {
        const index = p.episodes.length + 1;
        return { episodes: [...p.episodes, { id: env.newId(), index, title: defaultEpisodeTitle(index), content: "" }] };
      });
    case "removeEpisode":
      return onCurrent((p) => ({ episodes: renumber(p.episodes.filter((e) => e.id !== action.id)) }));
    case "updateEpisode":
      return changeProject(state, action.projectId ?? current, env, (p) => ({
        episodes: p.episodes.map((e) => (e.id === action.id ? { ...e, ...action.fields, id: e.id } : e)),
      }));
    case "patchProject":
      return changeProject(state, action.projectId, env, action.patch);
    case "selectEpisode":
      return state.selectedEpisodeId === action.id ? state : { ...state, selectedEpisodeId: action.id };
    case "addCustomStyle":
      return { ...state, customStyles: [...state.customStyles, action.tag] };
    case "updateCustomStyle":
      return {
        ...state,
        customStyles: state.customStyles.map((t) => (t.id === action.id && !t.builtIn ? { ...t, label: action.label, prompt: action.prompt } : t)),
      };
    case "removeCustomStyle":
      return { ...state, customStyles: state.customStyles.filter((t) => t.id !== action.id || t.builtIn) };
  }
}

export function newCustomStyle(label: string, prompt: string, env: ScriptEnv): StyleTag {
  return { id: `custom_${env.newId()}`, label, prompt, builtIn: false, category: "custom" };
}

// ---- reading back ----

const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

function readJsonList(storage: Storage | null, key: string): unknown[] {
  try {
    const raw = storage?.getItem(key);
    if (!raw) return [];
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) ? value : [];
  } catch (e) {
    console.warn(`[ScriptWriter] 读取 ${key} 失败:`, e);
    return [];
  }
}

/** A stored project with its required fields in place; null when it cannot be one. */
function projectOf(value: unknown, env: ScriptEnv): ScriptProject | null {
  if (!isRecord(value) || typeof value.id !== "string" || !value.id) return null;
  const now = env.now();
  const episodes = Array.isArray(value.episodes)
    ? value.episodes.filter((e): e is ScriptEpisode => isRecord(e) && typeof e.id === "string").map((e, i) => ({
        ...e,
        index: typeof e.index === "number" ? e.index : i + 1,
        title: typeof e.title === "string" ? e.title : defaultEpisodeTitle(i + 1),
        content: typeof e.content === "string" ? e.content : "",
      }))
    : [];
  return {
    ...(value as unknown as ScriptProject),
    name: typeof value.name === "string" ? value.name : DEFAULT_PROJECT_NAME,
    outline: typeof value.outline === "string" ? value.outline : "",
    episodeCount: typeof value.episodeCount === "number" ? clampEpisodeCount(value.episodeCount) : DEFAULT_EPISODE_COUNT,
    episodes,
    createdAt: typeof value.createdAt === "number" ? value.createdAt : now,
    updatedAt: typeof value.updatedAt === "number" ? value.updatedAt : now,
  };
}

function styleOf(value: unknown): StyleTag | null {
  if (!isRecord(value) || typeof value.id !== "string" || typeof value.label !== "string" || typeof value.prompt !== "string") return null;
  return { id: value.id, label: value.label, prompt: value.prompt, builtIn: false, category: "custom" };
}

export function loadScriptState(storage: Storage | null, env: ScriptEnv): ScriptState {
  const stored = readJsonList(storage, SCRIPT_PROJECTS_KEY).map((v) => projectOf(v, env)).filter((p): p is ScriptProject => p !== null);
  const projects = stored.length > 0 ? stored : [freshProject(env)];
  let storedId: string | null = null;
  try {
    storedId = storage?.getItem(SCRIPT_CURRENT_ID_KEY) ?? null;
  } catch (e) {
    console.warn(`[ScriptWriter] 读取 ${SCRIPT_CURRENT_ID_KEY} 失败:`, e);
  }
  const currentProjectId = projects.some((p) => p.id === storedId) ? (storedId as string) : (projects[0] as ScriptProject).id;
  const customStyles = readJsonList(storage, SCRIPT_CUSTOM_STYLES_KEY).map(styleOf).filter((t): t is StyleTag => t !== null);
  return { projects, currentProjectId, customStyles, selectedEpisodeId: null };
}

// ---- writing ----

export type StoredPart = "projects" | "currentId" | "customStyles";

/** Writes one stored part; a failing write leaves memory as it is and is only logged. */
export function writeStoredPart(storage: Storage | null, state: ScriptState, part: StoredPart): boolean {
  if (!storage) return false;
  try {
    if (part === "projects") storage.setItem(SCRIPT_PROJECTS_KEY, JSON.stringify(state.projects));
    else if (part === "currentId") storage.setItem(SCRIPT_CURRENT_ID_KEY, state.currentProjectId);
    else storage.setItem(SCRIPT_CUSTOM_STYLES_KEY, JSON.stringify(state.customStyles));
    return true;
  } catch (e) {
    console.warn("[ScriptWriter] 保存失败:", e);
    return false;
  }
}
