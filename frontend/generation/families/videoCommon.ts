// Values and small steps the video families share: durations, ratios, settings, refusals and
// the reply fields that carry an uploaded file's URL.
import { asJsonRecord, type JsonRecord } from "../../common/jsonRecords";
import type { GenerationRequest, GenerationRequestInput } from "../runTypes";

export type Settings = Record<string, unknown>;

export const settingsOf = (input: GenerationRequestInput): Settings => input.node.settings ?? {};

/** A text setting, or the fall-back when it is missing, empty or not text. */
export const textSetting = (settings: Settings, key: string, fallback = ""): string => {
  const value = settings[key];
  return typeof value === "string" && value ? value : fallback;
};

export const listSetting = (settings: Settings, key: string): unknown[] => {
  const value = settings[key];
  return Array.isArray(value) ? (value as unknown[]) : [];
};

export const asRecord = (value: unknown): JsonRecord => asJsonRecord(value) ?? {};

export { durationSeconds, durationText, wireModel } from "./familyValues";

/** The run's ratio unless it is "Auto" or empty. */
export const chosenRatio = (input: GenerationRequestInput, fallback: string): string =>
  input.ratio && input.ratio !== "Auto" ? input.ratio : fallback;

export const isHttp = (text: string): boolean => /^https?:\/\//i.test(text);
export const isDataUrl = (text: string): boolean => text.startsWith("data:");

/** The frames on the video node's start and end ports. */
export function framesOf(input: GenerationRequestInput): { start: string | null; end: string | null } {
  return {
    start: input.getConnectedImageForInput(input.node.id, "veo_start") || null,
    end: input.getConnectedImageForInput(input.node.id, "veo_end") || null,
  };
}

/** Tells the user why the run cannot start, resets the node and gives no request. */
export function refuse(input: GenerationRequestInput, alertText: string, errorMsg?: string): null {
  window.alert(alertText);
  input.updateNode(input.node.id, errorMsg === undefined ? { isGenerating: false } : { isGenerating: false, errorMsg });
  return null;
}

export const json = (endpoint: string, payload: Record<string, unknown>): GenerationRequest => ({ endpoint, payload, useMultipart: false });

const URL_FIELDS = ["url", "file_url", "download_url"] as const;

/** The first of `url`, `file_url`, `download_url` in the reply, then the same inside its `data`. */
export function replyFileUrl(reply: unknown): string {
  const top = asRecord(reply);
  for (const where of [top, asRecord(top.data)]) {
    for (const field of URL_FIELDS) {
      const value = where[field];
      if (typeof value === "string" && value) return value;
    }
  }
  return "";
}

/** The reply's `id`, else `data.id`, as text; empty when neither is there. */
export function replyFileId(reply: unknown): string {
  const top = asRecord(reply);
  for (const value of [top.id, asRecord(top.data).id]) {
    if ((typeof value === "string" && value) || typeof value === "number") return String(value);
  }
  return "";
}

/** Where a files-API upload can be read back; the id is percent-encoded into the path. */
export const fileContentUrl = (root: string, id: string): string => `${root}/v1/files/${encodeURIComponent(id)}/content`;

/** A reference as a log can show it: its kind and length, never the whole text. */
export const describeRef = (text: string): string => `${text.slice(0, 30)}… (${text.length} chars)`;

/** The bytes as a File of the given name and type, as upload forms want them. */
export async function namedFile(blob: Blob, name: string, type = blob.type): Promise<File> {
  return new File([await blob.arrayBuffer()], name, { type });
}

/** Reads a JSON reply; an unreadable body counts as an empty one. */
export function parseJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return {};
  }
}
