// JPEG compressors that fit images to the size rules of the services that take them.
// (Outline: the bodies come with the compressor work.)

const notYet = (what: string): Promise<never> => Promise.reject(new Error(`${what} is not built yet`));

/** Bare Base64 JPEG. */
export function compressImageForSuperRes(imageUrl: string, maxSize = 4.5 * 1024 * 1024, maxDimension = 4096, onProgress?: (line: string) => void): Promise<string> {
  return notYet(`compressImageForSuperRes(${imageUrl.slice(0, 20)}, ${maxSize}, ${maxDimension}, ${typeof onProgress})`);
}
/** A data URL. */
export function compressImageForAPI(imageUrl: string, targetSize = 1.5 * 1024 * 1024, maxSize = 3 * 1024 * 1024, maxDimension = 1920, minSide = 0): Promise<string> {
  return notYet(`compressImageForAPI(${imageUrl.slice(0, 20)}, ${targetSize}, ${maxSize}, ${maxDimension}, ${minSide})`);
}
export function compressImageForKling(imageUrl: string): Promise<string> {
  return notYet(`compressImageForKling(${imageUrl.slice(0, 20)})`);
}
export function compressImageForVidu(imageUrl: string): Promise<string> {
  return notYet(`compressImageForVidu(${imageUrl.slice(0, 20)})`);
}
export function ensureJpegDataUrl(url: string): Promise<string> {
  return notYet(`ensureJpegDataUrl(${String(url).slice(0, 20)})`);
}
export function getImageDimensions(url: string): Promise<{ w: number; h: number }> {
  return notYet(`getImageDimensions(${url.slice(0, 20)})`);
}
