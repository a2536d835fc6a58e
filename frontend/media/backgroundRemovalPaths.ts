// Where the shipped background-removal data lives; read by the page and by the build that copies it.

/** Folder of the copied library data, beside the page. */
export const BACKGROUND_REMOVAL_FOLDER = "bg-removal/";

/**
 * The smaller of the two models the data package carries (about 44 MB against 88 MB): it keeps
 * the executable lean and the first run short, and its cut-outs are good enough for a canvas tool.
 */
export const BACKGROUND_REMOVAL_MODEL = "small";

/**
 * The data files the build copies: the model above and the two runtimes used without threads
 * (SIMD, and plain for an engine without SIMD). The page is not cross-origin isolated, so the
 * threaded runtimes could never load.
 */
export const BACKGROUND_REMOVAL_RESOURCES = [
  `/models/${BACKGROUND_REMOVAL_MODEL}`,
  "/onnxruntime-web/ort-wasm-simd.wasm",
  "/onnxruntime-web/ort-wasm.wasm",
] as const;

export function backgroundRemovalPublicPath(base: string = location.href): string {
  return new URL(`./${BACKGROUND_REMOVAL_FOLDER}`, base).href;
}

/** The host the data comes from, for the failure toast: our own origin's. */
export function backgroundRemovalHost(base: string = location.href): string {
  const url = new URL(backgroundRemovalPublicPath(base));
  return url.host || url.protocol;
}
