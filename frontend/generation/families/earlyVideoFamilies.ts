// Video families of the request builder, in order: motion control, Grok, Jimeng, Seedance, the
// four Kling families. (Outline: the families come with the video builder work.)
import type { RequestFamily } from "../runTypes";

export const EARLY_VIDEO_FAMILIES: readonly RequestFamily[] = [];
