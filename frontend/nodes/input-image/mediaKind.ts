// What a picture node's media is, from its setting or else from its content text.

export type MediaKind = "image" | "video" | "audio";

const VIDEO_ENDING = /\.(mp4|webm|ogg|mov)$/i;
const AUDIO_ENDING = /\.(mp3|wav|ogg|m4a|aac)$/i;
/** ".webm", the longest ending: only that much of the content is searched, not a 25 MiB data URL on every render. */
const ENDING_CHARS = 5;

/** `mediaType` when set; else "data:video"/"data:audio", then the ending (.ogg counts as video). */
export function mediaKindOf(content: string, mediaType?: unknown): MediaKind {
  if (mediaType === "image" || mediaType === "video" || mediaType === "audio") return mediaType;
  if (content.startsWith("data:video")) return "video";
  if (content.startsWith("data:audio")) return "audio";
  const ending = content.slice(-ENDING_CHARS);
  if (VIDEO_ENDING.test(ending)) return "video";
  if (AUDIO_ENDING.test(ending)) return "audio";
  return "image";
}

// Extension lists for a file whose MIME type says nothing; video is tried first, so ogg is video.
export const VIDEO_EXTENSIONS = ["mp4", "webm", "ogg", "mov", "avi", "mkv", "flv"] as const;
export const AUDIO_EXTENSIONS = ["mp3", "wav", "ogg", "m4a", "aac", "flac"] as const;
export const IMAGE_EXTENSIONS = ["jpg", "jpeg", "png", "gif", "webp", "bmp", "svg"] as const;

/** The kind of a file from its MIME type, else its extension, else image. */
export function fileKindOf(name: string, mime: string): MediaKind {
  if (mime.startsWith("video/")) return "video";
  if (mime.startsWith("audio/")) return "audio";
  if (mime.startsWith("image/")) return "image";
  const ext = name.toLowerCase().split(".").pop() ?? "";
  if ((VIDEO_EXTENSIONS as readonly string[]).includes(ext)) return "video";
  if ((AUDIO_EXTENSIONS as readonly string[]).includes(ext)) return "audio";
  return "image";
}
