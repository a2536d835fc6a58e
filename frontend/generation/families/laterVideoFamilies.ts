// Video families of the request builder after the Kling ones, in order: Veo official, Veo relay,
// Hailuo, Wan 2.6, Vidu, MJ video, and Sora for every other video model.
// (Outline: the families come with the video builder work.)
import type { RequestFamily } from "../runTypes";

export const LATER_VIDEO_FAMILIES: readonly RequestFamily[] = [];
