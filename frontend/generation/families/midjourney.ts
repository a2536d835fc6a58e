// Midjourney: local images go up to the Discord upload first, then the imagine prompt carries
// every reference as a URL.
import { blobToDataUrl } from "../../media/blobs";
import { resolveMediaBlob } from "../../media/mediaReferences";
import { patchHistoryItem } from "../historyWrites";
import { toRequestImage } from "../requestMedia";
import { errorMessage } from "../runInputs";
import type { GenerationRequestInput, RequestFamily } from "../runTypes";
import { smartFetch } from "../smartFetch";
import { numberSetting, ratioIsSet, referencesOf, textSetting } from "./imageShared";

export const MJ_UPLOAD_FAILED = "图片上传失败: ";
const UPLOAD_REPLY_UNREADABLE = "上传返回格式错误";

interface Slots {
  refs: string[];
  oref: string;
  sref: string;
}
type SlotName = { list: "refs"; index: number } | { list: "oref" | "sref" };

/** A value the upload can take: data URLs as they are, blob URLs and drawing boards read in. */
async function uploadable(value: string, input: GenerationRequestInput): Promise<string> {
  if (value.startsWith("blob:")) return blobToDataUrl(await resolveMediaBlob(value, { compressForApi: false }));
  if (value.startsWith("canvas-node:")) return toRequestImage(value, input);
  return value;
}

interface UploadReply {
  code?: unknown;
  result?: unknown;
  description?: unknown;
}

function parseUploadReply(text: string): UploadReply | null {
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" ? (value as UploadReply) : null;
  } catch {
    throw new Error(UPLOAD_REPLY_UNREADABLE);
  }
}

async function uploadImages(input: GenerationRequestInput, values: readonly string[]): Promise<string[]> {
  const base64Array = await Promise.all(values.map((value) => uploadable(value, input)));
  const res = await smartFetch(`${input.baseUrl}/mj/submit/upload-discord-images`, {
    method: "POST",
    headers: { Authorization: `Bearer ${input.apiKey}`, "Content-Type": "application/json" },
    body: JSON.stringify({ base64Array }),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${MJ_UPLOAD_FAILED}${res.status} - ${text}`);
  const reply = parseUploadReply(text);
  const result = reply?.result;
  if (reply?.code !== 1 || !Array.isArray(result)) {
    throw new Error(typeof reply?.description === "string" && reply.description ? reply.description : UPLOAD_REPLY_UNREADABLE);
  }
  // A short or odd list would put "undefined" into the prompt.
  if (result.length < values.length || !result.slice(0, values.length).every((url) => typeof url === "string" && url)) {
    throw new Error(UPLOAD_REPLY_UNREADABLE);
  }
  return result.slice(0, values.length) as string[];
}

function failUpload(input: GenerationRequestInput, error: unknown): null {
  const text = `${MJ_UPLOAD_FAILED}${errorMessage(error)}`;
  console.error("[Midjourney] 参考图上传失败:", errorMessage(error).slice(0, 300));
  patchHistoryItem(input.setHistory, input.taskId, { status: "failed", progress: 0, errorMsg: text });
  input.updateNode(input.node.id, {
    isGenerating: false, errorMsg: text, settings: { ...input.node.settings, isGenerating: false, progress: 0, error: text },
  });
  return null;
}

const clampWeight = (value: number): number => Math.min(1000, Math.max(1, value));

export const midjourney: RequestFamily = {
  name: "midjourney",
  takes: (input) => input.isMidjourney,
  build: async (input) => {
    const mode = textSetting(input, "mjMode", "fast");
    const version = textSetting(input, "mjVersion", "--v 7");
    const oref = input.getConnectedImageForInput(input.node.id, "oref") ?? "";
    const sref = input.getConnectedImageForInput(input.node.id, "sref") ?? "";
    const slots: Slots = { oref, sref, refs: [] };
    const queued: { value: string; slot: SlotName }[] = [];
    for (const list of ["oref", "sref"] as const) {
      const value = slots[list];
      if (value && !value.startsWith("http")) {
        queued.push({ value, slot: { list } });
        slots[list] = "";
      }
    }
    const others = referencesOf(input).filter((ref) => ref !== "" && ref !== oref && ref !== sref);
    others.forEach((ref, index) => {
      const stays = ref.startsWith("http");
      slots.refs.push(stays ? ref : "");
      if (!stays) queued.push({ value: ref, slot: { list: "refs", index } });
    });

    if (queued.length > 0) {
      patchHistoryItem(input.setHistory, input.taskId, { progress: 2, status: "generating" });
      console.log("[Midjourney] 上传参考图:", queued.length);
      try {
        const urls = await uploadImages(input, queued.map((q) => q.value));
        queued.forEach(({ slot }, i) => {
          if (slot.list === "refs") slots.refs[slot.index] = urls[i]!;
          else slots[slot.list] = urls[i]!;
        });
      } catch (error) {
        return failUpload(input, error);
      }
    }

    const urls = slots.refs.filter(Boolean);
    let prompt = `${urls.length > 0 ? `${urls.join(" ")} ` : ""}${input.prompt.trim()}`;
    if (!prompt.includes("--v ") && !prompt.includes("--niji ")) prompt += ` ${version}`;
    if (ratioIsSet(input.ratio) && !prompt.includes("--ar ")) prompt += ` --ar ${input.ratio}`;
    const ow = numberSetting(input, "mjOw", 0);
    if (slots.oref && !prompt.includes("--oref ")) prompt += ` --oref ${slots.oref}${ow > 0 ? ` --ow ${clampWeight(ow)}` : ""}`;
    const sw = numberSetting(input, "mjSw", 0);
    if (slots.sref && !prompt.includes("--sref ")) prompt += ` --sref ${slots.sref}${sw > 0 ? ` --sw ${clampWeight(sw)}` : ""}`;

    return { endpoint: `${input.baseUrl}/${mode}/mj/submit/imagine`, payload: { prompt: prompt.trim(), base64Array: [] }, useMultipart: false };
  },
};
