// Seedance 2.0 takes reference videos only as URLs: a local video goes to the first files API
// that answers with one. Each endpoint gets the key of the entry whose base it is on, so a
// relay's key never reaches another relay.
import { dataUrlToBlob } from "../../media/blobs";
import { resolveMediaBlob } from "../../media/mediaReferences";
import { apiConfigStore, type ApiConfigStore } from "../apiConfigStore";
import { smartFetch } from "../smartFetch";
import { fileContentUrl, isHttp, namedFile, parseJson, replyFileId, replyFileUrl } from "./videoCommon";

const trimBase = (url: string | undefined): string => (url ?? "").trim().replace(/\/+$/, "");

const videoExtension = (mime: string): string => (mime.includes("quicktime") || mime.includes("mov") ? "mov" : mime.includes("webm") ? "webm" : "mp4");

async function videoBlob(reference: string): Promise<Blob> {
  if (reference.startsWith("data:video/")) {
    const blob = dataUrlToBlob(reference, "video/mp4");
    if (!blob) throw new Error("参考视频自动上传失败：data:video 无法解码");
    return blob;
  }
  return resolveMediaBlob(reference);
}

export interface UploadTarget {
  endpoint: string;
  key: string;
}

/** The upload endpoints in the order they are tried, each with the key of the entry owning its base. */
export function uploadTargets(baseUrl: string, requestKey: string, store: Pick<ApiConfigStore, "getConfigs" | "getGlobalApiKey"> = apiConfigStore): UploadTarget[] {
  const configs = store.getConfigs();
  const entry = configs.find((c) => c.id === "kling-o1") ?? configs.find((c) => c.modelName?.includes("kling-video-o1"));
  const entryBase = trimBase(entry?.url);
  const uploadBase = entryBase || baseUrl;
  const uploadKey = entryBase ? entry?.key || store.getGlobalApiKey() || requestKey : requestKey;
  return [
    { endpoint: `${uploadBase}/v1/files`, key: uploadKey },
    { endpoint: `${baseUrl}/zhonglian/api/v1/proxy/ark/files`, key: requestKey },
    { endpoint: `${baseUrl}/v1/files`, key: requestKey },
    { endpoint: `${baseUrl}/api/v3/files`, key: requestKey },
  ];
}

/** The URL one endpoint's reply gives, or the note why it gives none. */
async function tryUpload(target: UploadTarget, baseUrl: string, file: File): Promise<{ url: string } | { note: string }> {
  const form = new FormData();
  form.append("file", file);
  const res = await smartFetch(target.endpoint, { method: "POST", headers: { Authorization: `Bearer ${target.key}` }, body: form });
  const text = await res.text();
  if (!res.ok) return { note: `${target.endpoint} -> HTTP ${res.status}: ${text.slice(0, 200)}` };
  const reply = parseJson(text);
  const url = replyFileUrl(reply);
  if (isHttp(url)) return { url };
  const id = replyFileId(reply);
  if (id) {
    const root = target.endpoint.includes("/v1/files") ? target.endpoint.slice(0, target.endpoint.lastIndexOf("/v1/files")) : baseUrl;
    return { url: fileContentUrl(root, id) };
  }
  return { note: `${target.endpoint} -> 响应缺少可用 URL` };
}

/** Uploads a reference video and answers its URL; throws with the last endpoint's note when all fail. */
export async function uploadSeedanceReferenceVideo(reference: string, baseUrl: string, requestKey: string): Promise<string> {
  const blob = await videoBlob(reference);
  const type = blob.type || "video/mp4";
  const file = await namedFile(blob, `seedance-ref-video.${videoExtension(type)}`, type);
  let note = "";
  for (const target of uploadTargets(baseUrl, requestKey)) {
    try {
      const result = await tryUpload(target, baseUrl, file);
      if ("url" in result) return result.url;
      note = result.note;
    } catch (error) {
      note = (error instanceof Error && error.message) || "upload failed";
    }
    console.warn("[Seedance 2.0] 参考视频上传失败，尝试下一个地址:", note);
  }
  throw new Error(`参考视频自动上传失败：${note || "no upload endpoint available"}`);
}
