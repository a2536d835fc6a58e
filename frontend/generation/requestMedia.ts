// Media preparation shared by every request family: references to blobs and request images.
// (Outline: the bodies come with the media-reference work.)
import type { GenerationRequestInput } from "./runTypes";

/** The canvas the reference may be drawn from: without both lists no drawing board is rendered. */
export type RequestCanvas = Pick<GenerationRequestInput, "nodes" | "connections">;

export function toRequestBlob(reference: string, canvas: Partial<RequestCanvas>): Promise<Blob> {
  return Promise.reject(new Error(`toRequestBlob(${reference.slice(0, 20)}, ${typeof canvas}) is not built yet`));
}
/** Data and web URLs unchanged; anything else as a data URL. */
export function toRequestImage(reference: string, canvas: Partial<RequestCanvas>): Promise<string> {
  return Promise.reject(new Error(`toRequestImage(${reference.slice(0, 20)}, ${typeof canvas}) is not built yet`));
}
export function stripDataUrlPrefix(text: string): string {
  throw new Error(`stripDataUrlPrefix(${text.length}) is not built yet`);
}
/** Request image then the Kling compressor (Kling 2.5 Turbo, 2.6, 3.0). */
export function toKlingImage(reference: string, canvas: Partial<RequestCanvas>): Promise<string> {
  return Promise.reject(new Error(`toKlingImage(${reference.slice(0, 20)}, ${typeof canvas}) is not built yet`));
}
/** Request image then the Vidu compressor. */
export function toViduImage(reference: string, canvas: Partial<RequestCanvas>): Promise<string> {
  return Promise.reject(new Error(`toViduImage(${reference.slice(0, 20)}, ${typeof canvas}) is not built yet`));
}
