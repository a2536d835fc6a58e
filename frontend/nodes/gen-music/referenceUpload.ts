// The reference-audio upload: signature, storage upload, finish report, status polls and the
// clip it becomes. Each step's failure is an error with the step's own text.
import { asJsonRecord as record } from "../../common/jsonRecords";
import { apiService, type ServiceTarget } from "../../generation/musicService";
import { fileExtension } from "./musicForm";

export const UPLOAD_POLLS = 30;
export const UPLOAD_POLL_MS = 3000;
export const UPLOAD_TIMEOUT = "上传处理超时";

export interface UploadedClip {
  id: string;
  clipId: string;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const text = (v: unknown): string | undefined => (typeof v === "string" && v ? v : typeof v === "number" ? String(v) : undefined);
const fail = (message: string, detail?: string): never => {
  throw new Error(detail || message);
};

export async function uploadReferenceAudio(
  file: File, model: string, target: ServiceTarget, onProgress: (percent: number) => void,
): Promise<UploadedClip> {
  const signature = await apiService.getAudioUploadSignature(fileExtension(file.name), model, target);
  const sign = signature.success ? record(signature.data) : undefined;
  const id = text(sign?.id);
  const url = text(sign?.url);
  if (!sign || !id || !url) return fail("获取上传签名失败");
  const fields = record(sign.fields) ?? {};
  const stringFields = Object.fromEntries(Object.entries(fields).map(([k, v]) => [k, String(v)]));
  let uploaded: boolean;
  try {
    uploaded = await apiService.uploadAudioToS3(url, stringFields, file, onProgress);
  } catch (e) {
    return fail("上传文件到 S3 失败", e instanceof Error ? e.message : String(e));
  }
  if (!uploaded) fail("上传文件到 S3 失败");
  const finish = await apiService.reportUploadFinish(id, file.name, model, target);
  if (!finish.success) fail("报告上传完毕失败");
  let complete = false;
  for (let n = 0; n < UPLOAD_POLLS && !complete; n++) {
    await sleep(UPLOAD_POLL_MS);
    const status = await apiService.getUploadStatus(id, model, target);
    complete = status.success && record(status.data)?.status === "complete";
  }
  if (!complete) fail(UPLOAD_TIMEOUT);
  const clip = await apiService.initializeAudioClip(id, model, target);
  const clipId = clip.success ? text(record(clip.data)?.clip_id) : undefined;
  if (!clipId) return fail("初始化音频文件失败");
  return { id, clipId };
}
