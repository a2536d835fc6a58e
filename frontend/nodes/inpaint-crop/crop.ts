// One press of "应用裁剪": the first connected picture at full quality, cut at the selection plus
// its margin, as PNG with the record the stitch-back node reads.
import { decodeBlob, canvasContext, makeCanvas, releaseCanvas } from "../../media/imageCanvas";
import { contentStore, extractId, isContentRef } from "../../media/contentStore";
import { resolveMediaBlob } from "../../media/mediaReferences";
import { exportPng } from "../inpaint-stitch/stitch";
import { cropRectangle, type CropRecord, type CropValues } from "./geometry";

export interface CropResult {
  content: string;
  record: CropRecord;
}

/** The input's bytes as they are; a "content_ref:" input is read from the content store first. */
export async function loadCropInput(input: string): Promise<Blob> {
  let reference = input;
  if (isContentRef(input)) {
    const stored = await contentStore.get(extractId(input));
    if (!stored) throw new Error("无法解析图片引用");
    reference = stored;
  }
  return resolveMediaBlob(reference, { compressForApi: false });
}

export async function cropPicture(blob: Blob, values: CropValues): Promise<CropResult> {
  const image = await decodeBlob(blob);
  try {
    const record = cropRectangle(values, image.width, image.height);
    const canvas = makeCanvas(record.outWidth, record.outHeight);
    try {
      const ctx = canvasContext(canvas, "裁剪失败");
      ctx.drawImage(image.source, record.x0, record.y0, record.outWidth, record.outHeight, 0, 0, record.outWidth, record.outHeight);
      return { content: await exportPng(canvas), record };
    } finally {
      releaseCanvas(canvas);
    }
  } finally {
    image.close();
  }
}
