// Image families of the request builder, in the order they are tried: the first that takes
// the run builds it, the generic family takes every other model.
import type { RequestFamily } from "../runTypes";
import { fluxKontext } from "./fluxKontext";
import { geminiImage } from "./geminiImage";
import { genericImage } from "./genericImage";
import { gptImage } from "./gptImage";
import { grokImage } from "./grokImage";
import { grsai } from "./grsai";
import { jimengImage } from "./jimengImage";
import { midjourney } from "./midjourney";
import { nanoBanana2 } from "./nanoBanana2";
import { qwenImageEdit } from "./qwenImageEdit";
import { seedream } from "./seedream";
import { wanImage } from "./wanImage";
import { zImage } from "./zImage";

export { asyncQuery } from "./imageShared";
export { GPT_IMAGE_SIZES, SEEDREAM_SIZES, WAN_IMAGE_SIZES, Z_IMAGE_SIZES, gptImageSize } from "./imageSizes";

export const IMAGE_FAMILIES: readonly RequestFamily[] = [
  jimengImage,
  gptImage,
  fluxKontext,
  qwenImageEdit,
  grokImage,
  zImage,
  wanImage,
  geminiImage,
  seedream,
  grsai,
  nanoBanana2,
  midjourney,
  genericImage,
];
