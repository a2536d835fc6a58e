// Any media reference a node or history item holds, as a blob; large images shrunk for APIs.
// (Outline: the bodies come with the media-reference work.)

export const API_IMAGE_MAX_SIDE = 2048;
export const API_IMAGE_JPEG_QUALITY = 0.88;

export interface ResolveOptions {
  /** Default true: images larger than the API side are re-encoded. */
  compressForApi?: boolean;
}

export function resolveMediaBlob(reference: string, options: ResolveOptions = {}): Promise<Blob> {
  return Promise.reject(new Error(`resolveMediaBlob(${reference.slice(0, 20)}, ${String(options.compressForApi)}) is not built yet`));
}
/** Never rejects: any failure hands the blob back. */
export function downscaleImageForApi(blob: Blob): Promise<Blob> {
  return Promise.resolve(blob);
}
