// @vitest-environment node
import { expect, it } from "vitest";
import { imageSizeFromHeader } from "./imageHeader";

const be16 = (n: number) => [n >> 8, n & 0xff];
const be32 = (n: number) => [(n >>> 24) & 0xff, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
const le16 = (n: number) => [n & 0xff, n >> 8];
const le24 = (n: number) => [n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0xff];
const ascii = (t: string) => Array.from(t, (c) => c.charCodeAt(0));
const riff = (chunk: string, body: number[]) => [...ascii("RIFF"), 0, 0, 0, 0, ...ascii("WEBP"), ...ascii(chunk), 0, 0, 0, 0, ...body];

const png = [0x89, ...ascii("PNG"), 0x0d, 0x0a, 0x1a, 0x0a, ...be32(13), ...ascii("IHDR"), ...be32(3000), ...be32(1500), 8, 6, 0, 0, 0];
// APP0, a Huffman table (0xC4, which is no frame header) and padding bytes before the frame header.
const jpegHead = [0xff, 0xd8, 0xff, 0xe0, ...be16(16), ...new Array<number>(14).fill(0), 0xff, 0xc4, ...be16(4), 0, 0, 0xff, 0xff];
const jpeg = (marker: number) => [...jpegHead, 0xff, marker, ...be16(17), 8, ...be16(4000), ...be16(6000), 3, ...new Array<number>(9).fill(0)];
// VP8L packs width-1 and height-1 in 14 bits each.
const vp8l = (w: number, h: number) => {
  const bits = (w - 1) | ((h - 1) << 14);
  return riff("VP8L", [0x2f, bits & 0xff, (bits >> 8) & 0xff, (bits >> 16) & 0xff, (bits >>> 24) & 0xff]);
};

it.each<[string, number[], { width: number; height: number } | null]>([
  ["PNG", png, { width: 3000, height: 1500 }],
  ["GIF", [...ascii("GIF89a"), ...le16(640), ...le16(480), 0, 0], { width: 640, height: 480 }],
  ["baseline JPEG behind other segments", jpeg(0xc0), { width: 6000, height: 4000 }],
  ["progressive JPEG", jpeg(0xc2), { width: 6000, height: 4000 }],
  ["JPEG cut before its frame header", jpegHead, null],
  ["WebP VP8X", riff("VP8X", [0, 0, 0, 0, ...le24(2047), ...le24(4095)]), { width: 2048, height: 4096 }],
  ["WebP VP8", riff("VP8 ", [0, 0, 0, 0x9d, 0x01, 0x2a, ...le16(1920), ...le16(1080)]), { width: 1920, height: 1080 }],
  ["WebP VP8L", vp8l(2049, 300), { width: 2049, height: 300 }],
  ["BMP", [...ascii("BM"), ...new Array<number>(30).fill(0)], null],
  ["nothing", [], null],
])("%s", (_name, bytes, size) => {
  expect(imageSizeFromHeader(new Uint8Array(bytes))).toEqual(size);
});
