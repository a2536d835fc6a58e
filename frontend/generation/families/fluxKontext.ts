// Flux Kontext: always a multipart edit, references optional.
import type { RequestFamily } from "../runTypes";
import { appendFiles, ratioIsSet, referenceBlobs, wireModel } from "./imageShared";

export const fluxKontext: RequestFamily = {
  name: "flux-kontext",
  takes: ({ currentModel }) => currentModel.includes("flux-kontext"),
  build: async (input) => {
    const blobs = await referenceBlobs(input);
    const form = new FormData();
    form.append("model", wireModel(input, "flux-kontext-pro"));
    form.append("prompt", input.prompt);
    if (ratioIsSet(input.ratio)) form.append("aspect_ratio", input.ratio);
    appendFiles(form, "image", blobs, (i) => `flux_ref_${i}.png`);
    return { endpoint: `${input.baseUrl}/v1/images/edits`, payload: form, useMultipart: true };
  },
};
