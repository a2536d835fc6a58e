// A continuation the music node has already submitted: the engine only records and polls it, so
// one continuation is one remote task.
import type { NodeRecord } from "../common/records";
import { DEFAULT_MUSIC_MODEL } from "./musicService";
import { MusicRun, musicRequest, NO_MUSIC_KEY } from "./musicRun";
import { musicTarget } from "./musicService";
import { errorMessage } from "./runInputs";
import type { EngineContext } from "./runTypes";

export const CONTINUATION_FAILED = "续写失败";

/** Polls the continuation task `taskId` of `node` to its songs; every refusal ends the node's mark. */
export async function followMusicContinuation(ctx: EngineContext, node: NodeRecord, taskId: string): Promise<void> {
  const input = ctx.input();
  const params = musicRequest(node);
  const model = params.model ?? DEFAULT_MUSIC_MODEL;
  const stop = (message: string) => {
    console.error("[Music] 续写失败:", message);
    input.updateNode(node.id, { isGenerating: false, errorMsg: message });
    input.updateNodeSettings(node.id, { isGenerating: false });
  };
  if (!taskId) return stop(CONTINUATION_FAILED);
  const target = musicTarget(input.apiConfigs, input.globalApiKey, model);
  if (!target) return stop(NO_MUSIC_KEY);
  try {
    await new MusicRun(ctx, node, params, model, target.baseUrl, target.apiKey).follow(taskId);
  } catch (error) {
    stop(errorMessage(error) || CONTINUATION_FAILED);
  }
}
