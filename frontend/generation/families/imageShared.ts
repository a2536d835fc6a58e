// Pieces the image families share: wire model, async query, references, multipart files, mask
// and the angle's redraw strength.
import { blobToDataUrl } from "../../media/blobs";
import { base64ToBlob } from "../../media/markerMask";
import { resolveMediaBlob } from "../../media/mediaReferences";
import { getAngleDenoisingStrength } from "../angles";
import { toRequestBlob, toRequestImage } from "../requestMedia";
import type { GenerationRequestInput } from "../runTypes";

/** "?async=true" unless the node turned async mode off. */
export const asyncQuery = (input: GenerationRequestInput): string => (input.node.settings.useAsyncMode === false ? "" : "?async=true");

export { wireModel } from "./familyValues";

/** The run's reference images; none unless the run says it has some. */
export const referencesOf = (input: GenerationRequestInput): readonly string[] => (input.hasReferenceImage ? input.refImages : []);

/** A ratio other than "Auto" (or nothing). */
export const ratioIsSet = (ratio: string): boolean => ratio !== "" && ratio !== "Auto";

export const withoutTrailingSlash = (url: string): string => url.replace(/\/+$/, "");

export function textSetting(input: GenerationRequestInput, name: string, fallback: string): string {
  const value = input.node.settings[name];
  return typeof value === "string" && value !== "" ? value : fallback;
}

export function numberSetting(input: GenerationRequestInput, name: string, fallback: number): number {
  const value = Number(input.node.settings[name]);
  return input.node.settings[name] != null && input.node.settings[name] !== "" && Number.isFinite(value) ? value : fallback;
}

export function booleanSetting(input: GenerationRequestInput, name: string, fallback: boolean): boolean {
  const value = input.node.settings[name];
  return typeof value === "boolean" ? value : fallback;
}

/** Every reference as a Blob, in order; drawing boards are rendered. */
export const referenceBlobs = (input: GenerationRequestInput, refs: readonly string[] = referencesOf(input)): Promise<Blob[]> =>
  Promise.all(refs.map((ref) => toRequestBlob(ref, input)));

/** Data and web URLs as they are, anything else read into a data URL. */
export const inlineImages = (refs: readonly string[]): Promise<string[]> => Promise.all(refs.map((ref) => toRequestImage(ref, {})));

/** Data URLs as they are, anything else (web URLs too) read into a data URL. */
export const dataUrlImages = (refs: readonly string[]): Promise<string[]> =>
  Promise.all(refs.map(async (ref) => (ref.startsWith("data:") ? ref : blobToDataUrl(await resolveMediaBlob(ref)))));

export function appendFiles(form: FormData, field: string, blobs: readonly Blob[], fileName: (index: number) => string): void {
  blobs.forEach((blob, index) => form.append(field, blob, fileName(index)));
}

/** The first marker (or expand) mask as "mask.png"; a mask that does not decode is left out. */
export function appendFirstMask(form: FormData, input: GenerationRequestInput): void {
  const first = input.markerMasks[0];
  if (!first) return;
  try {
    form.append("mask", base64ToBlob(first.mask, "image/png"), "mask.png");
  } catch (error) {
    console.error("[Generation] ❌ 添加蒙版失败:", error);
  }
}

const BASE_DENOISING_STRENGTH = 0.78;

/** The redraw strength of a changed camera angle, as text; nothing for the default angle. */
export function angleStrength(input: GenerationRequestInput): string | null {
  const angle = input.angleMetadata;
  if (!angle || (angle.rotation === 0 && angle.tilt === 0 && angle.scale === 1)) return null;
  return String(getAngleDenoisingStrength(angle.sceneMode, BASE_DENOISING_STRENGTH));
}

export function appendAngleStrength(form: FormData, input: GenerationRequestInput): void {
  const strength = angleStrength(input);
  if (strength !== null) form.append("denoising_strength", strength);
}

/** Storyboard table fields copied over the payload. */
export function mergeStoryboard(payload: Record<string, unknown>, data: unknown): Record<string, unknown> {
  return data && typeof data === "object" && !Array.isArray(data) ? Object.assign(payload, data) : payload;
}

