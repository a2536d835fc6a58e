// Where a running task's status is asked for, by provider family, and the request that asks.
import { OPENAI_API_HOST } from "./endpoints";
import {
  getSeedanceTaskPath, isGrokImageModel, isGrokVideoModel, isGrsaiModel, isHailuoModel, isJimengVideoModel, isKlingO1Model, isKlingV25TurboModel, isKlingV26Model,
  isKlingV3Model, isSeedanceModel, isVeoModel, isVeoOfficialModel, isViduModel, isWan26ImageOfficialModel, isWan26Model, isWan26OfficialModel,
} from "./modelFamilies";
import { authHeaders } from "./runHeaders";

export interface PollTarget {
  currentModel: string;
  baseUrl: string;
  apiKey: string;
  isVideoGeneration: boolean;
  isMidjourney: boolean;
  /** The run node's type (motion control has its own route). */
  nodeType: string;
  /** The node's `mjMode` setting; "fast" when unset. */
  mjMode?: unknown;
}

export interface PollRequest {
  url: string;
  init: RequestInit;
}

const enc = encodeURIComponent;

/** A long-running operation's name as a path: no leading "/", each segment encoded. */
export const operationPath = (name: string): string => name.replace(/^\/+/, "").split("/").map(enc).join("/");

function videoUrl(t: PollTarget, base: string, id: string): string {
  const m = t.currentModel;
  if (t.nodeType === "motion-control") return `${base}/kling/v1/videos/motion-control/${enc(id)}`;
  // Kling O1 tasks are finished by the frame's refresh timers; the route stays for completeness.
  if (isKlingO1Model(m)) return `${base}/kling/v1/videos/omni-video/${enc(id)}`;
  if (isKlingV25TurboModel(m) || isKlingV26Model(m) || isKlingV3Model(m)) return `${base}/kling/v1/videos/text2video/${enc(id)}`;
  if (isVeoOfficialModel(m)) return `${base}/v1beta/${operationPath(id)}`;
  if (isVeoModel(m) || isGrokVideoModel(m)) return `${base}/v2/videos/generations/${enc(id)}`;
  if (isSeedanceModel(m)) return `${base}${getSeedanceTaskPath(m)}/${enc(id)}`;
  if (isWan26OfficialModel(m)) return `${base}/api/v1/tasks/${enc(id)}`;
  if (isWan26Model(m)) return `${base}/v2/videos/generations/${enc(id)}`;
  if (isHailuoModel(m)) return `${base}/minimax/v1/query/video_generation?task_id=${enc(id)}`;
  if (isViduModel(m)) return `${base}/vidu/v2/tasks/${enc(id)}/creations`;
  if (isJimengVideoModel(m)) return `${base}/v1/tasks/${enc(id)}`;
  if (m.startsWith("sora")) return base.includes(OPENAI_API_HOST) ? `${base}/videos/${enc(id)}` : `${base}/v2/videos/generations/${enc(id)}`;
  return `${base}/v1/videos/${enc(id)}`;
}

function imageUrl(t: PollTarget, base: string, id: string): string {
  const m = t.currentModel;
  if (isGrsaiModel(m)) return `${base}/v1/draw/result`;
  if (isGrokImageModel(m)) return `${base}/v1/tasks/${enc(id)}`;
  if (isWan26ImageOfficialModel(m)) return `${base}/api/v1/tasks/${enc(id)}`;
  return `${base}/v1/images/tasks/${enc(id)}`;
}

/** The status request of task `id`: URL, method, headers and (Grsai only) a JSON body. */
export function pollRequest(t: PollTarget, id: string): PollRequest {
  const base = t.baseUrl.replace(/\/+$/, "");
  let url: string;
  if (t.isMidjourney) {
    const mode = typeof t.mjMode === "string" && t.mjMode !== "" ? t.mjMode : "fast";
    url = `${base}/${mode}/mj/task/${enc(id)}/fetch`;
  } else {
    url = t.isVideoGeneration ? videoUrl(t, base, id) : imageUrl(t, base, id);
  }
  const headers = authHeaders(t.currentModel, url, t.apiKey);
  if (!t.isMidjourney && !t.isVideoGeneration && isGrsaiModel(t.currentModel)) {
    return { url, init: { method: "POST", headers: { ...headers, "Content-Type": "application/json" }, body: JSON.stringify({ id }) } };
  }
  return { url, init: { method: "GET", headers } };
}
