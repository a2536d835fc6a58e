// The storyboard's shot record and the defaults every reader applies to it.
import type { StoredFileRecord } from "../../media/storedFile";

export type ShotStatus = "draft" | "generating" | "done" | "idle" | "error";

export interface TimeSegment {
  startTime: number;
  endTime: number;
}

export interface StoryboardShot {
  id: string;
  scene_index?: number;
  time_range?: string;
  image_url?: string;
  image_urls?: string[];
  description?: string;
  description_zh?: string;
  description_en?: string;
  prompt?: string;
  camera?: string;
  camera_angle?: string;
  shot_size?: string;
  tags?: string[];
  dialogue?: string;
  character?: string;
  model?: string;
  ratio?: string;
  duration?: string;
  resolution?: string;
  status?: ShotStatus;
  video_url?: string;
  generatingProgress?: number;
  enableFrames?: boolean;
  startFrame?: string;
  endFrame?: string;
  enableHD?: boolean;
  wan26MultiShot?: boolean;
  wan26AudioConfig?: "none" | "auto" | "upload";
  wan26AudioFile?: StoredFileRecord | null;
  wan26AudioSegment?: TimeSegment | null;
  wan26Resolution?: string;
  klingVideoFile?: StoredFileRecord | null;
  klingVideoUrl?: string;
  klingVideoSegment?: TimeSegment;
  klingVideoReferType?: string;
  klingVideoKeepSound?: string;
  klingImages?: Array<{ url: string }>;
  klingSubjects?: string[];
  shot_type?: string;
  camera_movement?: string;
  [field: string]: unknown;
}

/** What a shot without its own choice generates with. */
export const SHOT_DEFAULTS = { model: "sora-2", ratio: "16:9", duration: "15s", resolution: "1080P" } as const;

/** One entry of `StoryboardTableJson.shots`; answers from a chat model may carry more keys. */
export interface TableShot {
  shot_number?: number;
  shot_size?: string;
  description_zh?: string;
  description_en?: string;
  prompt?: string;
  image_url?: string;
  model?: string;
  ratio?: string;
  duration?: string;
  resolution?: string;
  [field: string]: unknown;
}

/** The summary of a storyboard that downstream nodes read as `jsonData` text. */
export interface StoryboardTableJson {
  layout_specification: string;
  total_shots: number;
  shots: TableShot[];
}

export const tableJsonText = (table: unknown): string => JSON.stringify(table, null, 2);

/** Columns first as the square root, rows as what the columns leave: 5 → 2 × 3, 10 → 3 × 4. */
export function layoutFor(count: number): { rows: number; cols: number } {
  const cols = Math.max(1, Math.ceil(Math.sqrt(count)));
  return { rows: Math.max(1, Math.ceil(count / cols)), cols };
}

/** The shot's reference list: `image_urls`, else a set `image_url` alone. */
export function shotImages(shot: StoryboardShot): string[] {
  if (Array.isArray(shot.image_urls) && shot.image_urls.length > 0) return shot.image_urls.slice(0, 3);
  return shot.image_url ? [shot.image_url] : [];
}

/** A patch with `image_url` kept equal to the first of `image_urls` (either may be the one written). */
export function withImageUrls(patch: Partial<StoryboardShot>, shot?: StoryboardShot): Partial<StoryboardShot> {
  if (Array.isArray(patch.image_urls)) return { ...patch, image_url: patch.image_urls[0] ?? "" };
  if (typeof patch.image_url === "string" && shot && Array.isArray(shot.image_urls) && shot.image_urls.length > 0) {
    // Writing the first picture alone replaces the list's first entry, so what is shown is what is sent.
    const rest = shot.image_urls.slice(1);
    return { ...patch, image_urls: patch.image_url ? [patch.image_url, ...rest] : rest, image_url: patch.image_url || rest[0] || "" };
  }
  return patch;
}

/** The number after the largest in use, so a deletion never leads to a repeated number. */
export function nextSceneIndex(shots: readonly StoryboardShot[]): number {
  return shots.reduce((max, s) => Math.max(max, typeof s.scene_index === "number" ? s.scene_index : 0), 0) + 1;
}

export function blankShot(id: string, sceneIndex: number): StoryboardShot {
  return { id, scene_index: sceneIndex, time_range: "", image_url: "", description: "", prompt: "", status: "draft" };
}

export function updateShotIn(shots: readonly StoryboardShot[], shotId: string, patch: Partial<StoryboardShot>): StoryboardShot[] {
  return shots.map((s) => (s.id === shotId ? { ...s, ...withImageUrls(patch, s) } : s));
}

/** Inserts directly after position `index`; the shots after it move up by one number. */
export function insertShotAfter(shots: readonly StoryboardShot[], index: number, id: string): StoryboardShot[] {
  const before = shots[index];
  if (!before) return appendShot(shots, id);
  const number = (typeof before.scene_index === "number" ? before.scene_index : index + 1) + 1;
  const later = shots.slice(index + 1).map((s) => (typeof s.scene_index === "number" ? { ...s, scene_index: s.scene_index + 1 } : s));
  return [...shots.slice(0, index + 1), blankShot(id, number), ...later];
}

export function appendShot(shots: readonly StoryboardShot[], id: string): StoryboardShot[] {
  return [...shots, blankShot(id, nextSceneIndex(shots))];
}

/** The other shots keep their numbers. */
export function removeShot(shots: readonly StoryboardShot[], shotId: string): StoryboardShot[] {
  return shots.filter((s) => s.id !== shotId);
}

/**
 * How a shot reads on this page: "generating" only while this page polls its task. A reload
 * leaves no loop behind, and the shot would otherwise stay locked.
 */
export function shotAsShown(shot: StoryboardShot, isPolled: (shotId: string) => boolean): StoryboardShot {
  return shot.status === "generating" && !isPolled(shot.id) ? { ...shot, status: "draft" } : shot;
}

/** The shots of a node's settings, or null when it holds none. */
export function shotsOf(settings: Readonly<Record<string, unknown>> | undefined): StoryboardShot[] | null {
  const shots = settings?.shots;
  return Array.isArray(shots) ? (shots as StoryboardShot[]) : null;
}
