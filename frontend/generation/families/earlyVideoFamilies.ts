// Video families of the request builder, in order: motion control, Grok, Jimeng, Seedance, the
// four Kling families. Motion control comes first so a motion node on a Kling 2.6 or 3.0 model
// never falls through to the plain Kling request.
import type { RequestFamily } from "../runTypes";
import { grokVideo } from "./grokVideo";
import { jimengVideo } from "./jimengVideo";
import { klingV25Turbo, klingV26, klingV3 } from "./klingFrameFamilies";
import { klingO1 } from "./klingO1";
import { motionControl } from "./motionControl";
import { seedance } from "./seedance";

export const EARLY_VIDEO_FAMILIES: readonly RequestFamily[] = [motionControl, grokVideo, jimengVideo, seedance, klingO1, klingV25Turbo, klingV26, klingV3];
