// The script writer's records and the one service the frame hands to its panel and to chart nodes.
import type { ModelConfig } from "../../../common/modelConfig";

export interface SegmentTimelineEntry {
  timeRange: string;
  description: string;
}

/** The eight parts of a timed segment. */
export interface SegmentDetail {
  subject: string;
  setting: string;
  timeline: SegmentTimelineEntry[];
  camera: string;
  visualStyle: string;
  audio: string;
  transition: string;
  narration: string;
}

export interface ScriptScene {
  sceneNumber: number;
  shotSize: string;
  location: string;
  characters: string;
  content: string;
  /** The 25-cell prompt. */
  conceptPrompt?: string;
  conceptPrompt4?: string;
  conceptPrompt6?: string;
  conceptPrompt9?: string;
  emotionTone?: string;
}

/** An episode of a long drama, or a timed segment when it has `segmentDetail`. */
export interface ScriptEpisode {
  id: string;
  /** 1-based position. */
  index: number;
  title: string;
  /** Summary, script or segment text. */
  content: string;
  hookSummary?: string;
  emotionKeywords?: string[];
  durationSeconds?: number;
  segmentDetail?: SegmentDetail;
  expandedScript?: string;
  scenes?: ScriptScene[];
}

export interface ExtractedCharacter {
  id: string;
  name: string;
  role: string;
  description: string;
  visualPrompt: string;
}

export interface ExtractedScene {
  id: string;
  name: string;
  description: string;
  visualPrompt: string;
}

export interface ExtractedProp {
  id: string;
  name: string;
  description: string;
  owner: string;
  visualPrompt: string;
}

export interface ScriptExtraction {
  characters: ExtractedCharacter[];
  scenes: ExtractedScene[];
  props: ExtractedProp[];
}

export type StyleCategory = "cinematic" | "stylized" | "custom";

export interface StyleTag {
  id: string;
  label: string;
  /** English style keywords. */
  prompt: string;
  builtIn: boolean;
  category: StyleCategory;
}

export interface ScriptProject {
  id: string;
  name: string;
  outline: string;
  episodeCount: number;
  episodes: ScriptEpisode[];
  createdAt: number;
  updatedAt: number;
  scriptPromptCustom?: string;
  scriptSkillId?: string;
  extractionModelId?: string;
  extractionSkillId?: string;
  /** A style tag id or "auto": the style of the last full extraction. */
  extractionArtStyle?: string;
  extraction?: ScriptExtraction;
  splitMode?: "duration";
  totalDurationSeconds?: number;
  segmentDurationSeconds?: number;
}

export interface ScriptProjectMeta {
  id: string;
  name: string;
  /** The project's number of episodes. */
  episodeCount: number;
  updatedAt: number;
}

export type ConceptGrid = 4 | 6 | 9 | 25;

export type ExtractionKind = "character" | "scene" | "prop";

/** The cancellable operations, each with its own controller and busy mark. */
export type ScriptOperationKey = "split" | `episode:${string}` | "extraction";

export interface GeneratedStyle {
  label: string;
  prompt: string;
}

/** A failure the panel shows as an error toast, then dismisses. */
export interface ScriptNotice {
  id: number;
  message: string;
}

export type EpisodeFields = Partial<Omit<ScriptEpisode, "id">>;

export interface ScriptWriter {
  /** The panel table's `scriptWriterOpen` flag. */
  isScriptWriterOpen: boolean;
  setIsScriptWriterOpen(value: boolean | ((open: boolean) => boolean)): void;

  project: ScriptProject;
  /** Newest `updatedAt` first. */
  projectMetas: ScriptProjectMeta[];
  currentProjectId: string;
  newProject(): void;
  switchProject(id: string): void;
  deleteProject(id: string): void;
  setProjectName(name: string): void;
  setOutline(outline: string): void;
  /** Clamped to 1..100. */
  setEpisodeCount(count: number): void;
  setScriptPromptCustom(text: string): void;
  /** Empty removes the field. */
  setScriptSkillId(id: string): void;
  setExtractionModelId(id: string): void;
  /** Empty removes the field. */
  setExtractionSkillId(id: string): void;
  /** Opens a picker for ".txt,.md,.text"; the file's text replaces the outline. */
  importTxt(): void;

  addEpisode(): void;
  removeEpisode(id: string): void;
  updateEpisode(id: string, fields: EpisodeFields): void;
  selectedEpisodeId: string | null;
  setSelectedEpisodeId(id: string | null): void;

  /** Chat model id; "gemini-3-pro" at every start, not stored. */
  scriptModel: string;
  setScriptModel(id: string): void;
  /** The configurations of type "Chat". */
  chatModels: ModelConfig[];

  /** The 25 built-ins followed by the custom tags. */
  allStyles: StyleTag[];
  customStyles: StyleTag[];
  addCustomStyle(label: string, prompt: string): StyleTag;
  removeCustomStyle(id: string): void;
  updateCustomStyle(id: string, label: string, prompt: string): void;

  /** Busy marks of the cancellable operations. */
  busyKeys: ReadonlySet<ScriptOperationKey>;
  isBusy(key: ScriptOperationKey): boolean;
  /** Aborts only the operation under this key. */
  cancelGeneration(key: ScriptOperationKey): void;

  isSplitting: boolean;
  /** One line under the split controls; empty when idle. */
  splitProgress: string;
  smartSplitEpisodes(count?: number): Promise<void>;
  smartSplitByDuration(totalSeconds: number, segmentSeconds: number): Promise<void>;

  /** Ids of the episodes being written (one spinner each). */
  generatingEpisodeIds: ReadonlySet<string>;
  /** The episode started last among those being written, or null. */
  isGeneratingEpisode: string | null;
  /** Episode id → the text streamed so far while its script is written. */
  episodeDrafts: Readonly<Record<string, string>>;
  generateEpisodeScript(episodeId: string): Promise<void>;

  /** Keys (`conceptRequestKey`) of the concept requests running. */
  generatingConceptKeys: ReadonlySet<string>;
  generateSceneConceptArt(episodeId: string, sceneNumber: number, styleId?: string, grid?: ConceptGrid): Promise<void>;

  isExtracting: boolean;
  /** One line for the extraction area; empty when idle. */
  extractProgress: string;
  extractCharactersScenesProps(styleId?: string): Promise<void>;
  extractCharactersScenesPropsManual(styleId: string, kind: ExtractionKind, name: string): Promise<void>;

  isGeneratingStyle: boolean;
  /** Null on any failure. */
  generateStyleWithAI(description: string): Promise<GeneratedStyle | null>;

  /** Failures to show as error toasts ("生成剧本失败: " + message); the panel dismisses each once shown. */
  notices: readonly ScriptNotice[];
  dismissNotice(id: number): void;
}

/** The key of one concept request: episode id, "__", scene number, "__", grid size. */
export function conceptRequestKey(episodeId: string, sceneNumber: number, grid: ConceptGrid): string {
  return `${episodeId}__${sceneNumber}__${grid}`;
}

export const episodeOperationKey = (episodeId: string): ScriptOperationKey => `episode:${episodeId}`;
