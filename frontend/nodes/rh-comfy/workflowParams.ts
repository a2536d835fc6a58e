// What a ComfyUI workflow in API format offers for editing, the crop fix-ups it needs, and the
// NUMBER rule of the request. Pure: the node wires these to its editors and its run.
import type { RhNodeInfo } from "../../generation/runningHub";
import { parseRhJson, stringifyRhJson } from "../../generation/rhJson";
import { isSecretField, paramKey, type RhField } from "../shared/runningHubFields";

export type ComfyFieldType = "STRING" | "NUMBER" | "IMAGE" | "AUDIO" | "VIDEO";

export interface ComfyParam extends RhField {
  nodeId: string;
  fieldName: string;
  fieldValue: string;
  fieldType: ComfyFieldType;
  description: string;
}

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => v !== null && typeof v === "object" && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === "string" ? v : v === undefined || v === null ? "" : String(v));

const isLink = (v: unknown): boolean => Array.isArray(v) && v.length >= 2 && typeof v[0] === "string" && typeof v[1] === "number";

/** An image input's value: a text, the first of a list, or an object's `__value__` (else `value`). */
function imageValue(v: unknown): string {
  if (typeof v === "string") return v;
  if (Array.isArray(v)) return text(v[0]);
  if (isObject(v)) return text(v.__value__ ?? v.value);
  return "";
}

const isImageValue = (v: unknown): boolean =>
  typeof v === "string" || (Array.isArray(v) && v.length > 0) || (isObject(v) && ("__value__" in v || "value" in v));

const IMAGE_LOADERS = new Set(["LoadImage", "LoadImageFromUrl", "LG_LoadImage"]);
const AUDIO_LOADERS = new Set(["LoadAudio", "LoadAudioStandalone", "VHS_LoadAudio", "VHS_LoadAudioUpload", "LoadVHSAudio"]);
const VIDEO_LOADERS = new Set(["LoadVideo", "LoadVideoFromUrl"]);
const PLUMBING = new Set(["clip", "model", "vae", "latent_image", "samples"]);
const SAMPLER_FIELDS: ReadonlyArray<[string, string]> = [["seed", "种子"], ["steps", "步数"], ["cfg", "CFG"], ["denoise", "去噪强度"]];
const LATENT_FIELDS: ReadonlyArray<[string, string]> = [["width", "宽度"], ["height", "高度"], ["batch_size", "批次"]];

const isImageLoader = (cls: string, title: string): boolean =>
  IMAGE_LOADERS.has(cls) || cls.endsWith("LG_LoadImage") || cls.includes("LoadImage") || title.includes("LoadImage");

const firstOf = (inputs: Json, names: readonly string[]): string | undefined => names.find((n) => n in inputs);

/** The parameters of one workflow node, in the order they are offered. */
function paramsOfNode(nodeId: string, node: unknown): ComfyParam[] {
  if (!isObject(node)) return [];
  const cls = text(node.class_type);
  const inputs = isObject(node.inputs) ? node.inputs : {};
  const meta = isObject(node._meta) ? node._meta : {};
  const title = typeof meta.title === "string" && meta.title ? meta.title : cls;
  const param = (fieldName: string, fieldValue: string, fieldType: ComfyFieldType, word: string): ComfyParam => ({
    nodeId, fieldName, fieldValue, fieldType, description: `${title} - ${word}`,
  });
  const numbers = (fields: ReadonlyArray<[string, string]>) =>
    fields.filter(([f]) => f in inputs).map(([f, word]) => param(f, text(inputs[f]), "NUMBER", word));

  if (cls === "CLIPTextEncode" && "text" in inputs) return [param("text", text(inputs.text), "STRING", "提示词")];
  if (cls === "KSampler") return numbers(SAMPLER_FIELDS);
  const imageField = firstOf(inputs, ["image", "filename"]);
  if (isImageLoader(cls, title) && imageField) return [param(imageField, imageValue(inputs[imageField]), "IMAGE", "参考图")];
  const audioField = firstOf(inputs, ["audio", "audio_file"]);
  if (AUDIO_LOADERS.has(cls) && audioField) return [param(audioField, "", "AUDIO", "音频")];
  const videoField = firstOf(inputs, ["video", "video_path"]);
  if (VIDEO_LOADERS.has(cls) && videoField) return [param(videoField, "", "VIDEO", "视频")];
  if (cls === "EmptyLatentImage") return numbers(LATENT_FIELDS);

  const out: ComfyParam[] = [];
  for (const [name, value] of Object.entries(inputs)) {
    if (isLink(value) || PLUMBING.has(name)) continue;
    if ((name === "image" || name === "filename") && isImageValue(value)) {
      out.push(param(name, imageValue(value), "IMAGE", name === "image" ? "参考图" : name));
    } else if (typeof value === "string" && value.length >= 1 && value.length < 500) {
      out.push(param(name, value, "STRING", name));
    } else if (typeof value === "number" || typeof value === "bigint") {
      out.push(param(name, value.toString(), "NUMBER", name));
    }
  }
  return out;
}

/** The node map of a workflow: its `prompt` member when that is an object, else itself. */
function nodeMapOf(workflow: unknown): Json | null {
  if (!isObject(workflow)) return null;
  return isObject(workflow.prompt) ? workflow.prompt : workflow;
}

function parsed(workflow: unknown): unknown {
  return typeof workflow === "string" ? parseRhJson(workflow) : workflow;
}

/** The editable parameters of a workflow; the first of each key counts; a broken one gives what was read. */
export function extractComfyEditableParams(workflow: unknown): ComfyParam[] {
  const out: ComfyParam[] = [];
  const seen = new Set<string>();
  try {
    const map = nodeMapOf(parsed(workflow));
    if (!map) return [];
    for (const [nodeId, node] of Object.entries(map)) {
      for (const p of paramsOfNode(nodeId, node)) {
        const key = paramKey(p);
        if (seen.has(key)) continue;
        seen.add(key);
        out.push(p);
      }
    }
  } catch (e) {
    // The parser's message quotes the text, which may hold a key: only the kind of fault is logged.
    console.warn("[RhComfy] 工作流解析失败:", e instanceof Error ? e.name : typeof e);
  }
  return out;
}

/** Every node whose `crop` input is the text "0" needs it sent as the number 0. */
export function collectCropFixups(rawWorkflowJson: string | undefined): RhNodeInfo[] {
  if (!rawWorkflowJson) return [];
  try {
    const map = nodeMapOf(parseRhJson(rawWorkflowJson));
    if (!map) return [];
    return Object.entries(map)
      .filter(([, node]) => isObject(node) && isObject(node.inputs) && typeof node.inputs.crop === "string" && node.inputs.crop.trim() === "0")
      .map(([nodeId]) => ({ nodeId, fieldName: "crop", fieldValue: 0 }));
  } catch {
    return [];
  }
}

const INTEGER_FIELDS = new Set(["seed", "steps", "width", "height", "batch_size"]);

/** A NUMBER parameter as sent: integers for the integer fields (beyond 2^53 to the digit), else a number. */
export function comfyNumberValue(fieldName: string, value: string): number | bigint | string {
  const t = value.replace(",", ".");
  if (INTEGER_FIELDS.has(fieldName)) {
    const digits = /^\s*([+-]?\d+)/.exec(t)?.[1];
    if (!digits) return 0;
    const n = Number(digits);
    return Number.isSafeInteger(n) ? n : BigInt(digits);
  }
  if (/^\s*-?\d+\s*$/.test(t) && !Number.isSafeInteger(Number(t))) return BigInt(t.trim());
  // A blank box is no number (Number would read it as 0).
  const n = t.trim() ? Number(t) : NaN;
  return Number.isNaN(n) ? value : n;
}

export const isComfyPromptParam = (p: Pick<ComfyParam, "fieldType" | "fieldName">): boolean => {
  const name = p.fieldName.toLowerCase();
  return p.fieldType === "STRING" && (name === "text" || name.includes("prompt"));
};

/** The parameters and workflow text as stored: secret-looking inputs blanked (their values are returned apart). */
export function withoutSecrets(params: readonly ComfyParam[], rawWorkflowJson: string): { params: ComfyParam[]; raw: string; secrets: Map<string, string> } {
  const secrets = new Map<string, string>();
  const kept = params.map((p) => {
    if (!isSecretField(p.fieldName)) return p;
    if (p.fieldValue) secrets.set(paramKey(p), p.fieldValue);
    return { ...p, fieldValue: "" };
  });
  try {
    const workflow = parseRhJson(rawWorkflowJson);
    let changed = false;
    for (const node of Object.values(nodeMapOf(workflow) ?? {})) {
      if (!isObject(node) || !isObject(node.inputs)) continue;
      for (const [name, value] of Object.entries(node.inputs)) {
        if (isSecretField(name) && typeof value === "string" && value) {
          node.inputs[name] = "";
          changed = true;
        }
      }
    }
    return { params: kept, raw: changed ? stringifyRhJson(workflow) : rawWorkflowJson, secrets };
  } catch {
    // A workflow that does not parse cannot be checked for secrets, so none of it is kept.
    return { params: kept, raw: "", secrets };
  }
}
