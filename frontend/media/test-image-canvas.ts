// Stand-in for ./imageCanvas in tests: pictures are the fake images of ./test-support, whose
// bytes name their size, so "decoding" reads the size and "encoding" writes a new fake image.
import { vi } from "vitest";
import { fakeImage } from "./test-support";

export interface FakeDecoded {
  width: number;
  height: number;
  source: CanvasImageSource;
  close(): void;
}

export function fakeImageBlob(width: number, height: number, mime = "image/png", length = 0, tag = ""): Blob {
  const url = fakeImage(width, height, { mime, length, tag });
  return new Blob([Buffer.from(url.slice(url.indexOf(",") + 1), "base64")], { type: mime });
}

export async function describeBlob(blob: Blob): Promise<{ width: number; height: number; tag: string }> {
  const m = /IMG:(\d+):(\d+):[01];([^x]*)/.exec(await blob.text());
  if (!m) throw new Error("Image load failed");
  return { width: Number(m[1]), height: Number(m[2]), tag: m[3] ?? "" };
}

const decoded = (d: { width: number; height: number }): FakeDecoded => ({ ...d, source: d as unknown as CanvasImageSource, close: () => undefined });

export const fakeImageCanvas = {
  decodeBlob: vi.fn(async (blob: Blob) => decoded(await describeBlob(blob))),
  decodeUrl: vi.fn(async (src: string) => decoded(await describeBlob(await (await fetch(src)).blob()))),
  encodeJpegBlob: vi.fn(async (_image: unknown, width: number, height: number, quality: number) =>
    fakeImageBlob(width, height, "image/jpeg", 0, `q=${quality};`),
  ),
  encodeJpegDataUrl: vi.fn((_image: unknown, width: number, height: number, quality: number) =>
    fakeImage(width, height, { mime: "image/jpeg", tag: `q=${quality};` }),
  ),
  /** The image-element path; fails unless a test says otherwise. */
  urlToPngBlob: vi.fn(async (_src: string, _timeoutMs: number): Promise<Blob> => {
    throw new Error("图片加载失败");
  }),
  redrawAsPng: vi.fn(async (src: string) => ({ url: src, revoke: false })),
  loadImageElement: vi.fn(async () => {
    throw new Error("no image elements in tests");
  }),
  hasCanvas2d: vi.fn(() => true),
  drawPiece: vi.fn(),
  canvasToBlob: vi.fn(),
};

export function resetFakeImageCanvas(): void {
  for (const f of Object.values(fakeImageCanvas)) f.mockClear();
  fakeImageCanvas.urlToPngBlob.mockImplementation(async () => {
    throw new Error("图片加载失败");
  });
}
