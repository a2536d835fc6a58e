// Audio re-encoded as MP3 at 128 kbit/s. The encoder takes one or two channels; longer files
// yield to the page every few dozen milliseconds so encoding never freezes it.
import { Mp3Encoder } from "@breezystack/lamejs";
import { errorText } from "../../shell";
import { offerFile } from "./saving";

export const MP3_KBPS = 128;
export const MP3_BLOCK = 1152;
// The page gets a turn whenever a run of blocks has held it this long.
export const YIELD_AFTER_MS = 30;

/** Writes `samples` as 16-bit PCM into `out` (at least as long). */
export function floatTo16(samples: Float32Array, out: Int16Array = new Int16Array(samples.length)): Int16Array {
  for (let i = 0; i < samples.length; i++) {
    const s = Math.max(-1, Math.min(1, samples[i] ?? 0));
    out[i] = s < 0 ? s * 32768 : s * 32767;
  }
  return out;
}

const nextTurn = () => new Promise<void>((r) => setTimeout(r, 0));

/** Encodes decoded PCM; stereo from the first two channels, mono stays mono. */
export async function encodePcmToMp3(channels: Float32Array[], sampleRate: number): Promise<Blob> {
  const count = Math.min(channels.length, 2);
  const left = channels[0] ?? new Float32Array();
  const right = count === 2 ? (channels[1] ?? new Float32Array()) : undefined;
  const encoder = new Mp3Encoder(count, sampleRate, MP3_KBPS);
  const parts: Uint8Array[] = [];
  // Converted a block at a time: a whole channel at once would hold the page by itself.
  const l16 = new Int16Array(MP3_BLOCK);
  const r16 = new Int16Array(MP3_BLOCK);
  let held = performance.now();
  for (let start = 0; start < left.length; start += MP3_BLOCK) {
    const end = Math.min(start + MP3_BLOCK, left.length);
    const l = floatTo16(left.subarray(start, end), l16).subarray(0, end - start);
    const out = right ? encoder.encodeBuffer(l, floatTo16(right.subarray(start, end), r16).subarray(0, end - start)) : encoder.encodeBuffer(l);
    if (out.length > 0) parts.push(out.slice());
    if (performance.now() - held >= YIELD_AFTER_MS) {
      await nextTurn();
      held = performance.now();
    }
  }
  const tail = encoder.flush();
  if (tail.length > 0) parts.push(tail.slice());
  return new Blob(parts as BlobPart[], { type: "audio/mpeg" });
}

/** An "audio/mpeg" Blob, or null when the audio cannot be decoded or encoded. */
export async function encodeBlobToMp3(blob: Blob): Promise<Blob | null> {
  let context: AudioContext | null = null;
  try {
    const Ctx = window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
    if (!Ctx) throw new Error("无法解码音频: 没有 AudioContext");
    context = new Ctx();
    const audio = await context.decodeAudioData(await blob.arrayBuffer());
    const channels = Array.from({ length: Math.min(audio.numberOfChannels, 2) }, (_, i) => audio.getChannelData(i));
    return await encodePcmToMp3(channels, audio.sampleRate);
  } catch (e) {
    console.warn("[mp3] 转换失败:", errorText(e));
    return null;
  } finally {
    void context?.close().catch(() => undefined);
  }
}

export async function fetchAudioAsMp3(url: string): Promise<Blob | null> {
  try {
    const res = await fetch(url);
    if (!res.ok) return null;
    return await encodeBlobToMp3(await res.blob());
  } catch (e) {
    console.warn("[mp3] 获取音频失败:", errorText(e));
    return null;
  }
}

export function mp3Name(name: string): string {
  if (/\.mp3$/i.test(name)) return name;
  const dot = name.lastIndexOf(".");
  return `${(dot > 0 ? name.slice(0, dot) : name) || "audio"}.mp3`;
}

/** Converts and offers the MP3; an audio file that cannot be converted is offered as it is. */
export async function audioToMp3(url: string, name: string): Promise<void> {
  const target = mp3Name(name);
  const mp3 = await fetchAudioAsMp3(url);
  if (mp3) {
    await offerFile(mp3, target);
    return;
  }
  console.warn("[audioToMp3] 转换失败，尝试直接下载原文件");
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  await offerFile(await res.blob(), target);
}
