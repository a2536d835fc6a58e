// Qwen image edit: needs at least one reference image.
import { patchHistoryItem } from "../historyWrites";
import type { RequestFamily } from "../runTypes";
import { appendFiles, asyncQuery, referenceBlobs, referencesOf, wireModel } from "./imageShared";
import { gptImageSize } from "./imageSizes";

export const QWEN_EDIT_NEEDS_REFERENCE = "需要参考图片";

export const qwenImageEdit: RequestFamily = {
  name: "qwen-image-edit",
  takes: ({ currentModel }) => currentModel.includes("qwen-image-edit"),
  build: async (input) => {
    const refs = referencesOf(input);
    if (refs.length === 0) {
      input.updateNode(input.node.id, { isGenerating: false, errorMsg: QWEN_EDIT_NEEDS_REFERENCE });
      patchHistoryItem(input.setHistory, input.taskId, { status: "failed", progress: 0, errorMsg: QWEN_EDIT_NEEDS_REFERENCE });
      return null;
    }
    const blobs = (await referenceBlobs(input, refs)).map((blob) => (blob.type ? blob : new Blob([blob], { type: "image/png" })));
    const form = new FormData();
    form.append("model", wireModel(input, "qwen-image-edit"));
    form.append("prompt", input.prompt.trim() || "请根据参考图编辑");
    form.append("size", gptImageSize(input.ratio));
    form.append("n", "1");
    appendFiles(form, "image", blobs, (i) => `qwen_edit_${i}.png`);
    return { endpoint: `${input.baseUrl}/v1/images/edits${asyncQuery(input)}`, payload: form, useMultipart: true };
  },
};
