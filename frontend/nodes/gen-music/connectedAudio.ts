// The audio a connection brings into the music node's default port, read per source type.
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { AUDIO_EXTENSIONS, isAudioUrl, isLooseAudioUrl } from "./musicForm";

const str = (v: unknown): string => (typeof v === "string" ? v : "");

function audioOfSource(source: NodeRecord): string {
  const content = str(source.content);
  const s = source.settings ?? {};
  switch (source.type) {
    case "gen-music":
      return str(s.audioUrl);
    case "rh-app":
    case "rh-comfy":
      return isAudioUrl(content) ? content : "";
    case "preview":
      return s.previewType === "audio" || isLooseAudioUrl(content) ? content : "";
    case "input-image": {
      const audioTyped = (s.mediaType === "audio" || s.previewType === "audio") && content.startsWith("blob:");
      return isAudioUrl(content) || audioTyped ? content : "";
    }
    default:
      return isLooseAudioUrl(content) ? content : "";
  }
}

/** The first connected source, in connection order, that yields an audio URL; "" when none does. */
export function connectedReferenceAudio(id: string, nodes: readonly NodeRecord[], connections: readonly ConnectionRecord[]): string {
  for (const c of connections) {
    if (c.to !== id || (c.inputType !== undefined && c.inputType !== "default")) continue;
    const source = nodes.find((n) => n.id === c.from);
    const url = source ? audioOfSource(source) : "";
    if (url) return url;
  }
  return "";
}

/** The fetched reference as a file named after its extension. */
export function referenceFile(url: string, blob: Blob): File {
  const path = (url.split("?")[0] ?? "").toLowerCase();
  const ext = AUDIO_EXTENSIONS.find((e) => path.endsWith(`.${e}`)) ?? "mp3";
  return new File([blob], `reference.${ext}`, { type: blob.type || "audio/mpeg" });
}
