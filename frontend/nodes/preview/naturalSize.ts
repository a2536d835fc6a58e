// The full picture's size without decoding it: the registered size of a display copy, else the
// header of the bytes.
import { getOriginalDimensionsForDisplayUrl } from "../../media/displayUrlRegistry";
import { IMAGE_HEADER_BYTES, imageSizeFromHeader, imageSizeOfBlob, type PixelSize } from "../../media/imageHeader";

/** The first `bytes` bytes of a base64 data URL. */
function dataUrlHead(url: string, bytes: number): Uint8Array | null {
  const comma = url.indexOf(",");
  if (comma < 0 || !url.slice(0, comma).endsWith(";base64")) return null;
  // Four base64 characters carry three bytes; cut on a multiple of four.
  const b64 = url.slice(comma + 1, comma + 1 + Math.ceil(bytes / 3) * 4).replace(/=+$/, "");
  try {
    const bin = atob(b64.slice(0, Math.floor(b64.length / 4) * 4));
    return Uint8Array.from(bin, (c) => c.charCodeAt(0));
  } catch {
    return null;
  }
}

// PNG, GIF and WebP name their size within the first bytes; only JPEG may need the long read.
const SHORT_HEAD = 64;

export async function naturalSize(url: string): Promise<PixelSize | null> {
  const registered = getOriginalDimensionsForDisplayUrl(url);
  if (registered) return registered;
  if (url.startsWith("data:")) {
    const short = dataUrlHead(url, SHORT_HEAD);
    const quick = short ? imageSizeFromHeader(short) : null;
    if (quick) return quick;
    const head = dataUrlHead(url, IMAGE_HEADER_BYTES);
    return head ? imageSizeFromHeader(head) : null;
  }
  // Content references and other names are not addresses; their size is learnt once resolved.
  if (!/^(blob:|https?:|corvalendix:)/.test(url)) return null;
  try {
    const r = await fetch(url);
    if (!r.ok) return null;
    return await imageSizeOfBlob(await r.blob());
  } catch (e) {
    console.warn("[PreviewNode] 读取图片尺寸失败:", e);
    return null;
  }
}
