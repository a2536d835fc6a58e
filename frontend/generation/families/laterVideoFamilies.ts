// Video families of the request builder after the Kling ones, in order: Veo official, Veo relay,
// Hailuo, Wan 2.6, Vidu, MJ video, and Sora for every other video model.
import type { RequestFamily } from "../runTypes";
import { hailuo } from "./hailuo";
import { mjVideo } from "./mjVideo";
import { sora } from "./sora";
import { veoOfficial } from "./veoOfficial";
import { veoRelay } from "./veoRelay";
import { vidu } from "./vidu";
import { wan26 } from "./wan26";

export const LATER_VIDEO_FAMILIES: readonly RequestFamily[] = [veoOfficial, veoRelay, hailuo, wan26, vidu, mjVideo, sora];
