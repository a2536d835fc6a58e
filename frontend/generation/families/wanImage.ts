// Wan 2.6 image official: interleaved text-and-image output or an edit of up to four references.
import { isWan26ImageOfficialModel } from "../modelFamilies";
import type { RequestFamily } from "../runTypes";
import { booleanSetting, inlineImages, numberSetting, referencesOf, textSetting } from "./imageShared";
import { wanImageSize } from "./imageSizes";
import { DASHSCOPE_IMAGE_PATH, DASHSCOPE_MULTIMODAL_PATH } from "./zImage";

const MAX_EDIT_REFERENCES = 4;

export const wanImage: RequestFamily = {
  name: "wan-2.6-image-official",
  takes: ({ currentModel }) => isWan26ImageOfficialModel(currentModel),
  build: async (input) => {
    const refs = referencesOf(input);
    let interleave = booleanSetting(input, "enableInterleave", false);
    if (!interleave && refs.length === 0) {
      console.warn("[Wan 2.6 Image] ⚠️ 图像编辑模式需要参考图片，已自动切换到图文混排模式（纯文生图）");
      interleave = true;
    }
    const images = (await inlineImages(refs.slice(0, interleave ? 1 : MAX_EDIT_REFERENCES))).map((image) => ({ image }));
    const audioDescription = textSetting(input, "audioDescription", "");
    const withAudio = textSetting(input, "audioUrl", "") !== "" || audioDescription !== "";
    const text = withAudio ? `${input.prompt}\n\n【音频参考】${audioDescription || "根据上传的音频风格生成"}` : input.prompt;

    const stream = interleave && booleanSetting(input, "useStream", false);
    const parameters: Record<string, unknown> = { size: wanImageSize(input.ratio), enable_interleave: interleave, watermark: false };
    if (interleave) Object.assign(parameters, { n: 1, max_images: numberSetting(input, "maxImages", 5) });
    else Object.assign(parameters, { prompt_extend: booleanSetting(input, "promptExtend", true), n: numberSetting(input, "imageCount", 4) });
    const negative = textSetting(input, "negativePrompt", "");
    if (negative) parameters.negative_prompt = negative;
    const seed = numberSetting(input, "seed", Number.NaN);
    if (!Number.isNaN(seed)) parameters.seed = seed;
    if (stream) parameters.stream = true;

    const asyncOn = input.node.settings.useAsyncMode !== false;
    const path = stream || (!interleave && !asyncOn) ? DASHSCOPE_MULTIMODAL_PATH : DASHSCOPE_IMAGE_PATH;
    return {
      endpoint: `${input.baseUrl}${path}`,
      payload: { model: "wan2.6-image", input: { messages: [{ role: "user", content: [{ text }, ...images] }] }, parameters },
      useMultipart: false,
    };
  },
};
