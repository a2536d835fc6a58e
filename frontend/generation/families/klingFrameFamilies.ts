// Kling 2.5 Turbo, 2.6 and 3.0: text to video, or image to video when a frame or reference is
// there. The three differ only in the fields of the table below; images go as bare Base64.
import { blobToDataUrl } from "../../media/blobs";
import { isKlingV25TurboModel, isKlingV26Model, isKlingV3Model } from "../modelFamilies";
import { stripDataUrlPrefix, toKlingImage } from "../requestMedia";
import type { GenerationRequest, GenerationRequestInput, RequestFamily } from "../runTypes";
import { subjectList } from "./klingO1";
import { asRecord, chosenRatio, durationSeconds, framesOf, isHttp, json, listSetting, refuse, settingsOf, textSetting, type Settings } from "./videoCommon";

type Shape = "frame" | "reference" | "text";

interface KlingRow {
  name: string;
  takes: (id: string) => boolean;
  modelName: string;
  logTag: string;
  /** 2.5 Turbo and 2.6 refuse images that are neither data URLs nor Base64. */
  validates: boolean;
  fields(settings: Settings, shape: Shape, input: GenerationRequestInput): Record<string, unknown>;
}

const stdOrPro = (value: string): string => (value === "std" || value === "pro" ? value : "std");

export const KLING_ROWS: readonly KlingRow[] = [
  {
    name: "kling-v2-5-turbo", takes: isKlingV25TurboModel, modelName: "kling-v2-5-turbo", logTag: "[Kling v2.5 Turbo]", validates: true,
    fields: (settings, shape, input) => {
      const chosen = textSetting(settings, "klingV25Resolution", "std");
      return { prompt: input.prompt, duration: durationSeconds(input), mode: shape === "text" ? stdOrPro(chosen) : chosen };
    },
  },
  {
    name: "kling-v2-6", takes: isKlingV26Model, modelName: "kling-v2-6", logTag: "[Kling v2.6]", validates: true,
    fields: (settings, shape, input) => {
      const chosen = textSetting(settings, "klingV26Resolution", "std");
      const mode = shape === "frame" ? "pro" : shape === "reference" ? chosen : stdOrPro(chosen);
      const sound = mode === "pro" && textSetting(settings, "klingV26Sound", "off") === "on" ? "on" : "off";
      return { prompt: input.prompt, duration: String(durationSeconds(input)), mode, sound };
    },
  },
  {
    name: "kling-v3", takes: isKlingV3Model, modelName: "kling-v3", logTag: "[Kling v3]", validates: false,
    fields: (settings, _shape, input) => {
      const fullHd = settings.resolution === "1080P";
      const multiShot = Boolean(settings.klingV3MultiShot);
      const prompts = listSetting(settings, "klingV3MultiPrompt");
      const subjects = subjectList(settings);
      return {
        prompt: multiShot ? "" : input.prompt,
        duration: String(durationSeconds(input)),
        mode: fullHd ? "pro" : "std",
        sound: textSetting(settings, "klingV3Sound", "on") === "on" ? "on" : "off",
        resolution: fullHd ? "1080p" : "720p",
        multi_shot: multiShot,
        ...(multiShot && { shot_type: textSetting(settings, "klingV3ShotType", "intelligence") }),
        ...(multiShot && prompts.length > 0 && {
          multi_prompt: prompts.map((raw, i) => {
            const entry = asRecord(raw);
            return { index: entry.index ?? i + 1, prompt: entry.prompt ?? "", duration: String(entry.duration ?? "2") };
          }),
        }),
        ...(subjects.length > 0 && { element_list: subjects }),
      };
    },
  },
];

const BASE64_CHARS = /^[A-Za-z0-9+/=]*$/;

/** A converted image as bare Base64; with `validate`, a value that is neither a data URL nor Base64 is refused. */
export function klingImageValue(image: string, validate: boolean, label: "首帧" | "尾帧" | ""): string {
  if (validate && !image.startsWith("data:") && !BASE64_CHARS.test(image.trim())) throw new Error(`${label}图片格式错误`);
  const bare = stripDataUrlPrefix(image);
  if (validate && !bare) throw new Error(`${label} base64 格式错误`.trimStart());
  return bare;
}

async function bareImage(reference: string, input: GenerationRequestInput, validate: boolean, label: "首帧" | "尾帧" | ""): Promise<string> {
  let image = await toKlingImage(reference, input);
  if (isHttp(image)) {
    const res = await fetch(image);
    if (!res.ok) throw new Error(`${label}图片下载失败: HTTP ${res.status}`);
    image = await blobToDataUrl(await res.blob());
  }
  return klingImageValue(image, validate, label);
}

interface Images {
  shape: Shape;
  image?: string;
  image_tail?: string;
}

async function images(input: GenerationRequestInput, validate: boolean): Promise<Images> {
  const { start, end } = framesOf(input);
  if (start || end) {
    // An end frame alone stands in for the start frame too, unchecked there.
    const image = start ? await bareImage(start, input, validate, "首帧") : await bareImage(end ?? "", input, false, "首帧");
    const tail = end ? await bareImage(end, input, validate, "尾帧") : undefined;
    return { shape: "frame", image, image_tail: tail };
  }
  if (input.refImages[0]) return { shape: "reference", image: await bareImage(input.refImages[0], input, validate, "") };
  return { shape: "text" };
}

function klingFamily(row: KlingRow): RequestFamily {
  const build = async (input: GenerationRequestInput): Promise<GenerationRequest | null> => {
    let found: Images;
    try {
      found = await images(input, row.validates);
    } catch (error) {
      console.error(`${row.logTag} 图片处理失败:`, error);
      return refuse(input, "图片处理失败，请检查图片链接");
    }
    const path = found.shape === "text" ? "text2video" : "image2video";
    return json(`${input.baseUrl}/kling/v1/videos/${path}`, {
      model_name: row.modelName,
      ...row.fields(settingsOf(input), found.shape, input),
      aspect_ratio: chosenRatio(input, "16:9"),
      ...(found.image && { image: found.image }),
      ...(found.image_tail && { image_tail: found.image_tail }),
    });
  };
  return { name: row.name, takes: ({ currentModel }) => row.takes(currentModel), build };
}

export const [klingV25Turbo, klingV26, klingV3] = KLING_ROWS.map(klingFamily) as [RequestFamily, RequestFamily, RequestFamily];
