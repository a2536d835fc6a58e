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
