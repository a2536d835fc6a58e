// Kling motion control: a character image made to follow the motion of a reference video. The
// provider takes the image as bare Base64 and the video only as a URL it can fetch, so a local
// video is uploaded to the relay's files API first.
import type { NodeRecord } from "../../common/records";
import { blobToDataUrl } from "../../media/blobs";
import { resolveMediaBlob } from "../../media/mediaReferences";
import { loadStoredFile } from "../../media/storedFile";
import { isKlingV26Model, isKlingV3Model } from "../modelFamilies";
import { stripDataUrlPrefix } from "../requestMedia";
import type { GenerationRequest, GenerationRequestInput, RequestFamily } from "../runTypes";
import {
  asRecord, fileContentUrl, isHttp, json, listSetting, namedFile, parseJson, refuse, replyFileId, replyFileUrl, settingsOf, textSetting, wireModel,
} from "./videoCommon";

const MiB = 1024 * 1024;
const VIDEO_LIMIT_MIB = 20;
const VIDEO_EXTENSIONS = ["mp4", "webm", "mov", "m4v", "ogg"];
const BARE_BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;

/** How a text reads as a video reference: a video data URL, a video file path, or the display flag. */
export function looksLikeVideo(text: string): boolean {
  const lower = text.toLowerCase();
  if (lower.startsWith("data:video")) return true;
  const path = lower.split("?")[0] ?? "";
  if (VIDEO_EXTENSIONS.some((ext) => path.endsWith(`.${ext}`))) return true;
  if (lower.includes("force_video_display=true")) return true;
  return lower.includes("video") && !lower.includes("preview");
}

const contentText = (node: NodeRecord): string => (typeof node.content === "string" ? node.content : "");

function connectedSources(input: GenerationRequestInput): NodeRecord[] {
  const byId = new Map(input.nodes.map((n) => [n.id, n]));
  return input.connections.filter((c) => c.to === input.node.id).map((c) => byId.get(c.from)).filter((n): n is NodeRecord => Boolean(n));
}

function imageSource(input: GenerationRequestInput): string {
  const first = asRecord(listSetting(settingsOf(input), "klingImages")[0]);
  if (typeof first.url === "string" && first.url) return first.url;
  if (input.refImages[0]) return input.refImages[0];
  const node = connectedSources(input).find((n) => {
    const content = contentText(n);
    return (n.type === "input-image" || (n.type === "preview" && n.previewType === "image")) && content !== "" && !looksLikeVideo(content);
  });
  return node ? contentText(node) : "";
}

function videoSource(input: GenerationRequestInput): string {
  const own = textSetting(settingsOf(input), "klingVideoUrl");
  if (own) return own;
  const node = connectedSources(input).find((n) => {
    const content = contentText(n);
    return content !== "" && (n.type === "video-input" || (n.type === "preview" && n.previewType === "video") || looksLikeVideo(content));
  });
  return node ? contentText(node) : "";
}

async function imageValue(input: GenerationRequestInput): Promise<string> {
  const file = await loadStoredFile(asRecord(listSetting(settingsOf(input), "klingImages")[0]).file);
  if (file) return stripDataUrlPrefix(await blobToDataUrl(file));
  const source = imageSource(input);
  if (!source) return "";
  if (source.startsWith("data:image")) return stripDataUrlPrefix(source);
  return stripDataUrlPrefix(await blobToDataUrl(await resolveMediaBlob(source)));
}

function extensionFor(mime: string): string {
  const type = mime.toLowerCase();
  if (type.includes("mp4")) return ".mp4";
  if (type.includes("webm")) return ".webm";
  if (type.includes("quicktime") || type.includes("mov")) return ".mov";
  if (type.includes("ogg")) return ".ogg";
  if (type.includes("jpeg") || type.includes("jpg")) return ".jpg";
  if (type.includes("png")) return ".png";
  if (type.includes("webp")) return ".webp";
  return ".mp4";
}

const hasVideoPath = (url: string): boolean => {
  const path = (url.split("?")[0] ?? "").toLowerCase().replace(/\/$/, "");
  return VIDEO_EXTENSIONS.some((ext) => path.endsWith(`.${ext}`));
};

async function uploadToFiles(input: GenerationRequestInput, kind: string, file: File, byUrl: boolean): Promise<string> {
  const form = new FormData();
  form.append("file", file);
  const res = await fetch(`${input.baseUrl}/v1/files`, { method: "POST", headers: { Authorization: `Bearer ${input.apiKey}` }, body: form });
  if (!res.ok) throw new Error(`[MotionControl] 上传 ${kind} 到 files 失败: ${res.status} ${res.statusText}`);
  const reply = parseJson(await res.text());
  let url = replyFileUrl(reply);
  const id = replyFileId(reply);
  if ((!url || !hasVideoPath(url)) && id) url = fileContentUrl(input.baseUrl, id);
  if (url.startsWith("/")) url = `${input.baseUrl}${url}`;
  const summary = { status: res.status, id: id || undefined, url: url || undefined, fields: Object.keys(asRecord(reply)) };
  console.log(byUrl ? "[MotionControl] /v1/files upload response (by url):" : "[MotionControl] /v1/files upload response:", summary);
  return url;
}

const originOf = (url: string): string => {
  try {
    return new URL(url).origin;
  } catch {
    return "";
  }
};

async function videoValue(input: GenerationRequestInput): Promise<string> {
  const file = await loadStoredFile(settingsOf(input).klingVideoFile);
  if (file) return uploadToFiles(input, "video", file, false);
  const source = videoSource(input);
  if (!source) return "";
  const baseOrigin = originOf(input.baseUrl);
  if (isHttp(source) && baseOrigin && originOf(source) === baseOrigin) return source;
  const blob = await resolveMediaBlob(source);
  if (blob.size > VIDEO_LIMIT_MIB * MiB) {
    throw new Error(`[MotionControl] video 文件过大（>${VIDEO_LIMIT_MIB}MB），请先用节点上传面板或裁剪/压缩后再生成`);
  }
  const type = blob.type || "video/mp4";
  return uploadToFiles(input, "video", await namedFile(blob, `video-motion-control${extensionFor(type)}`, type), true);
}

async function build(input: GenerationRequestInput): Promise<GenerationRequest | null> {
  const settings = settingsOf(input);
  const prompt = input.prompt.trim();
  // The checks come before the upload so that a refused run sends nothing.
  if (!prompt) return refuse(input, "请输入动作迁移提示词（prompt）", "缺少提示词");
  const image = await imageValue(input);
  if (image.length < 50 || !BARE_BASE64.test(image)) {
    return refuse(input, "请上传参考图（动作迁移需要 Kelin 纯 base64；建议从上传面板选图以避免跨域问题）", "缺少参考图");
  }
  const video = await videoValue(input);
  if (!isHttp(video)) return refuse(input, "请上传参考视频（动作迁移需要 video_url）", "缺少参考视频");
  return json(`${input.baseUrl}/kling/v1/videos/motion-control`, {
    model_name: wireModel(input, input.currentModel),
    prompt,
    image_url: image,
    video_url: video,
    character_orientation: textSetting(settings, "klingMotionControlCharacterOrientation", "image"),
    mode: textSetting(settings, "klingMotionControlMode", "std"),
    keep_original_sound: textSetting(settings, "klingVideoKeepSound", "yes"),
    ...(settings.klingMotionControlWatermarkEnabled !== false && { watermark_info: { enabled: true } }),
  });
}

export const motionControl: RequestFamily = {
  name: "motion-control",
  takes: ({ node, currentModel }) => node.type === "motion-control" && (isKlingV26Model(currentModel) || isKlingV3Model(currentModel)),
  build,
};
