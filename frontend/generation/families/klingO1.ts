// Kling O1 omni video: images, subjects and an optional reference video in one request; the
// provider reports back to a callback on the page's own origin unless the page names another.
import { isKlingO1Model } from "../modelFamilies";
import { toRequestImage } from "../requestMedia";
import type { GenerationRequest, GenerationRequestInput, RequestFamily } from "../runTypes";
import { asRecord, chosenRatio, durationSeconds, json, listSetting, refuse, settingsOf, textSetting } from "./videoCommon";

declare global {
  interface Window {
    __KLING_CALLBACK_URL__?: string;
  }
}

/** The page-level callback base when the page sets one, else the page's origin. */
export function klingCallbackBase(): string {
  const own = window.__KLING_CALLBACK_URL__;
  return typeof own === "string" && own ? own : window.location.origin;
}

export const subjectList = (settings: Record<string, unknown>): Array<{ element_id: string }> =>
  listSetting(settings, "klingSubjects").map((s) => ({ element_id: String(asRecord(s).id ?? s) }));

function segmentSeconds(segment: unknown): number | null {
  const { startTime, endTime } = asRecord(segment);
  return typeof startTime === "number" && typeof endTime === "number" ? Math.round(endTime - startTime) : null;
}

async function build(input: GenerationRequestInput): Promise<GenerationRequest | null> {
  const settings = settingsOf(input);
  const klingImages = listSetting(settings, "klingImages");
  let imageList: Array<{ image_url: unknown }> | undefined;
  if (klingImages.length > 0) imageList = klingImages.map((entry) => ({ image_url: asRecord(entry).url }));
  else if (input.hasReferenceImage) {
    try {
      imageList = (await Promise.all(input.refImages.map((ref) => toRequestImage(ref, input)))).map((image_url) => ({ image_url }));
    } catch (error) {
      console.error("[Kling O1] 图片处理失败:", error);
      return refuse(input, "图片处理失败，请检查图片链接");
    }
  }
  const subjects = subjectList(settings);
  const videoUrl = textSetting(settings, "klingVideoUrl");
  const referType = textSetting(settings, "klingVideoReferType", "base");
  const segment = videoUrl && referType === "base" ? segmentSeconds(settings.klingVideoSegment) : null;
  return json(`${input.baseUrl}/kling/v1/videos/omni-video`, {
    model_name: "kling-video-o1",
    prompt: input.prompt,
    ...(imageList && { image_list: imageList }),
    ...(subjects.length > 0 && { element_list: subjects }),
    ...(videoUrl && {
      video_list: [{ video_url: videoUrl, refer_type: referType, keep_original_sound: textSetting(settings, "klingVideoKeepSound", "yes") }],
    }),
    mode: "pro",
    aspect_ratio: chosenRatio(input, "16:9"),
    duration: String(segment ?? durationSeconds(input)),
    callback_url: `${klingCallbackBase()}/api/kling-callback`,
  });
}

export const klingO1: RequestFamily = { name: "kling-o1", takes: ({ currentModel }) => isKlingO1Model(currentModel), build };
