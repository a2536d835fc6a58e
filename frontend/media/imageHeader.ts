// Picture sizes read from the first bytes of PNG, JPEG, GIF and WebP files, so that a picture
// that already fits need not be decoded to learn it.

export interface PixelSize {
  width: number;
  height: number;
}

/** Enough of a file to reach a JPEG frame header behind large metadata segments. */
export const IMAGE_HEADER_BYTES = 256 * 1024;

const isJpegFrame = (m: number): boolean => m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc;

function jpegSize(b: Uint8Array, view: DataView): PixelSize | null {
  let i = 2;
  while (i + 9 < b.length) {
    if (b[i] !== 0xff) return null;
    const marker = b[i + 1]!;
    if (marker === 0xff) {
      i++;
      continue;
    }
    // Markers without a length: start of image, fill, restarts.
    if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      i += 2;
      continue;
    }
    if (isJpegFrame(marker)) return { height: view.getUint16(i + 5), width: view.getUint16(i + 7) };
    i += 2 + view.getUint16(i + 2);
  }
  return null;
}

function webpSize(b: Uint8Array, view: DataView): PixelSize | null {
  const chunk = String.fromCharCode(...b.subarray(12, 16));
  if (chunk === "VP8X" && b.length >= 30) {
    const le24 = (i: number) => b[i]! | (b[i + 1]! << 8) | (b[i + 2]! << 16);
    return { width: 1 + le24(24), height: 1 + le24(27) };
  }
  if (chunk === "VP8 " && b.length >= 30 && b[23] === 0x9d && b[24] === 0x01 && b[25] === 0x2a) {
    return { width: view.getUint16(26, true) & 0x3fff, height: view.getUint16(28, true) & 0x3fff };
  }
  if (chunk === "VP8L" && b.length >= 25 && b[20] === 0x2f) {
    const [b0, b1, b2, b3] = [b[21]!, b[22]!, b[23]!, b[24]!];
    return { width: 1 + (b0 | ((b1 & 0x3f) << 8)), height: 1 + ((b1 >> 6) | (b2 << 2) | ((b3 & 0x0f) << 10)) };
  }
  return null;
}

/** The size the header names, or null for other formats and headers that cannot be read. */
export function imageSizeFromHeader(head: Uint8Array): PixelSize | null {
  const view = new DataView(head.buffer, head.byteOffset, head.byteLength);
  const text = (i: number, t: string) => head.length >= i + t.length && Array.from(t).every((ch, k) => head[i + k] === ch.charCodeAt(0));
  if (head.length >= 24 && head[0] === 0x89 && text(1, "PNG") && text(12, "IHDR")) return { width: view.getUint32(16), height: view.getUint32(20) };
  if (head.length >= 10 && text(0, "GIF8")) return { width: view.getUint16(6, true), height: view.getUint16(8, true) };
  if (head.length >= 4 && head[0] === 0xff && head[1] === 0xd8) return jpegSize(head, view);
  if (text(0, "RIFF") && text(8, "WEBP")) return webpSize(head, view);
  return null;
}

export async function imageSizeOfBlob(blob: Blob): Promise<PixelSize | null> {
  return imageSizeFromHeader(new Uint8Array(await blob.slice(0, IMAGE_HEADER_BYTES).arrayBuffer()));
}
