// What the node stores when a dialog confirms or reports a change. Uploaded files are kept as
// stored-file records (a File saves as `{}`, an object URL dies with the page); keys never land here.
import type { ModelConfig } from "../../../common/modelConfig";
import { KLING_SUBJECT_LIMIT } from "../../../generation/modelFamilies";
import { DEFAULT_BASE_URL } from "../../../generation/endpoints";
import { isStoredFileRecord, saveStoredFile, type StoredFileRecord } from "../../../media/storedFile";
import type { KlingImageItem } from "./dialogs/types";
import type { NodeChange } from "./nodeAccess";
import { rewriteKlingMarkers, withVideoMarker } from "./familyRules";

export type SaveFile = (file: File) => Promise<StoredFileRecord>;
type Patch = Record<string, unknown>;

export const AUDIO_UNREADABLE = "无法读取音频文件";
export const AUDIO_ACCEPT = "audio/*,.mp3,.wav,.m4a,.aac,.ogg,.flac";

/** The model's key, else the global one: handed to dialogs and requests only. */
export function dialogCredentials(apiConfigs: readonly ModelConfig[] | undefined, modelId: string, globalApiKey: string | undefined, relayFallback: boolean) {
  const config = apiConfigs?.find((c) => c.id === modelId);
  const baseUrl = config?.url || (relayFallback ? DEFAULT_BASE_URL : "");
  return { apiKey: config?.key || globalApiKey || "", baseUrl };
}

/** Wan 2.6: the confirmed segment and the file as a stored record; a file that cannot be kept is an error. */
export async function confirmWanAudio(file: File, start: number, end: number, save: SaveFile = saveStoredFile): Promise<{ patch: Patch; error?: string }> {
  const cleared = { showAudioSegmentSelector: false, pendingAudioFile: undefined };
  try {
    const record = await save(file);
    return { patch: { ...cleared, wan26AudioFile: record, wan26AudioSegment: { startTime: start, endTime: end } } };
  } catch (e) {
    console.error("[GenVideo] 音频文件保存失败:", e);
    return { patch: cleared, error: AUDIO_UNREADABLE };
  }
}

/** Kling O1 reference video. */
export async function confirmKlingVideo(
  prompt: string, file: File, start: number, end: number, url: string | undefined, referType: string | undefined, keepSound: string | undefined,
  save: SaveFile = saveStoredFile,
): Promise<NodeChange> {
  const patch: NodeChange = {
    settings: {
      klingVideoFile: await save(file), klingVideoSegment: { startTime: start, endTime: end }, klingVideoUrl: url || undefined,
      klingVideoReferType: referType || "base", klingVideoKeepSound: keepSound || "yes", showVideoSegmentSelector: false, pendingVideoFile: undefined,
    },
  };
  if (url) patch.prompt = withVideoMarker(prompt);
  return patch;
}

/** Kling O1 images: each new File becomes a stored record; the prompt gets one marker per image. */
export async function klingImagesChanged(prompt: string, list: readonly KlingImageItem[], save: SaveFile = saveStoredFile): Promise<{ prompt: string; klingImages: { url: string; file: StoredFileRecord | null }[] }> {
  const klingImages = await Promise.all(
    list.map(async (item) => ({
      url: item.url,
      file: typeof File !== "undefined" && item.file instanceof File ? await save(item.file) : isStoredFileRecord(item.file) ? item.file : null,
    })),
  );
  return { prompt: rewriteKlingMarkers(prompt, "image", klingImages.length), klingImages };
}

/** Kling subjects: a list above the limit is refused (null). */
export function klingSubjectsChanged(prompt: string, ids: readonly string[]): { prompt: string; klingSubjects: string[] } | null {
  if (ids.length > KLING_SUBJECT_LIMIT) return null;
  return { prompt: rewriteKlingMarkers(prompt, "element", ids.length), klingSubjects: [...ids] };
}
