// Reading the result media out of replies that carry them directly, one reader per reply form.
import { isJsonRecord as isRecord, type JsonRecord } from "../common/jsonRecords";

const field = (value: unknown, key: string): unknown => (isRecord(value) ? value[key] : undefined);
const text = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const firstMessage = (reply: unknown): unknown => field(list(field(reply, "choices"))[0], "message");

const MARKDOWN_IMAGE = /!\[[^\]]*\]\(((?:https?:\/\/|data:)[^)\s]+)\)/g;
const LINK_TARGET = /\]\(((?:https?:\/\/|data:)[^)\s]+)\)/g;
const HTTP_LINK_TARGET = /\]\((https?:\/\/[^)\s]+)\)/g;
const BARE_URL = /(?:https?:\/\/|data:)[^\s)"'<>\]]+/g;
const BARE_HTTP_URL = /https?:\/\/[^\s)"'<>\]]+/g;
const IMAGE_ADDRESS = /\.(?:png|jpe?g|webp|gif)(?:\?|$)/i;

const targets = (source: string, pattern: RegExp): string[] => [...source.matchAll(pattern)].map((m) => m[1] ?? m[0]);
const isMediaUrl = (s: string): boolean => s.startsWith("http://") || s.startsWith("https://") || s.startsWith("data:");

function uniqueInOrder(urls: readonly string[]): string[] {
  return [...new Set(urls)];
}

/** Every text of a JSON value, depth first in member order. */
function textsOf(value: unknown, out: string[] = []): string[] {
  if (typeof value === "string") out.push(value);
  else if (Array.isArray(value)) for (const v of value) textsOf(v, out);
  else if (isRecord(value)) for (const v of Object.values(value)) textsOf(v, out);
  return out;
}

/** The last resort: media addresses anywhere in the reply, each once, in scan order. */
export function scanReplyForImageUrls(reply: unknown): string[] {
  const found: string[] = [];
  for (const s of textsOf(reply)) {
    if ((s.startsWith("http://") || s.startsWith("https://") || s.startsWith("data:image")) && s.length > 50) {
      found.push(s);
      continue;
    }
    found.push(...targets(s, MARKDOWN_IMAGE), ...targets(s, HTTP_LINK_TARGET));
    found.push(...(s.match(BARE_HTTP_URL) ?? []).filter((u) => IMAGE_ADDRESS.test(u) || u.includes("file_download") || u.includes("/image/")));
  }
  return uniqueInOrder(found);
}

const dataUrls = (reply: JsonRecord): string[] => list(reply.data).map((e) => text(field(e, "url"))).filter((u): u is string => u !== undefined);

/** A Grok image reply's results: the `data` list, the message content, its reasoning, then the whole reply. */
export function grokImageUrls(reply: JsonRecord): string[] {
  const fromData = dataUrls(reply);
  if (fromData.length) return fromData;
  const message = firstMessage(reply);
  const content = field(message, "content");
  let urls: string[] = [];
  if (typeof content === "string") {
    if (isMediaUrl(content)) urls = [content];
    else urls = targets(content, MARKDOWN_IMAGE).slice(0, 1);
  } else if (Array.isArray(content)) {
    urls = content.flatMap((item) => {
      const type = field(item, "type");
      const url = type === "image_url" ? text(field(field(item, "image_url"), "url")) : type === "image" ? text(field(item, "image")) : undefined;
      return url ? [url] : [];
    });
  }
  if (urls.length) return urls;
  const reasoning = text(field(message, "reasoning_content"));
  if (reasoning) {
    for (const pattern of [MARKDOWN_IMAGE, LINK_TARGET]) {
      const found = targets(reasoning, pattern);
      if (found.length) return found;
    }
    const bare = reasoning.match(BARE_URL) ?? [];
    if (bare.length) return bare;
  }
  return scanReplyForImageUrls(reply);
}

/** Z-Image results: the official `output.choices` images, else `data`, `images` or `url`. */
export function zImageUrls(reply: JsonRecord, official: boolean): string[] {
  if (official) {
    const content = list(field(firstMessage(field(reply, "output")), "content"));
    return content.map((e) => text(field(e, "image"))).filter((u): u is string => u !== undefined);
  }
  const fromData = dataUrls(reply);
  if (fromData.length) return fromData;
  const images = list(reply.images).map((e) => text(e) ?? text(field(e, "url"))).filter((u): u is string => u !== undefined);
  if (images.length) return images;
  const url = text(reply.url);
  return url ? [url] : [];
}

/** Wan 2.6 image content: image items give the results, text items the interleaved texts. */
export function wanImageContent(reply: JsonRecord): { urls: string[]; texts: string[] } {
  const content = list(field(firstMessage(field(reply, "output")), "content"));
  const urls: string[] = [];
  const texts: string[] = [];
  for (const item of content) {
    const image = text(field(item, "image"));
    const said = text(field(item, "text"));
    if (image && (field(item, "type") ?? "image") === "image") urls.push(image);
    else if (said) texts.push(said);
  }
  return { urls, texts };
}

/** Gemini's inline images as data URLs, and the texts of the parts beside them. */
export function geminiImageParts(reply: JsonRecord): { images: string[]; texts: string[] } {
  const parts = list(field(field(list(reply.candidates)[0], "content"), "parts"));
  const images: string[] = [];
  const texts: string[] = [];
  for (const part of parts) {
    const inline = field(part, "inline_data") ?? field(part, "inlineData");
    const data = text(field(inline, "data"));
    if (data) images.push(`data:${text(field(inline, "mime_type")) ?? text(field(inline, "mimeType")) ?? "image/png"};base64,${data}`);
    const said = text(field(part, "text"));
    if (said) texts.push(said);
  }
  return { images, texts };
}

const GEMINI_TEXT_LIMIT = 120;

/** Why a Gemini reply has no image: the provider's error, the model's own words, or a fixed text. */
export function geminiNoImageMessage(reply: JsonRecord, texts: readonly string[]): string {
  const given = text(field(reply.error, "message")) ?? text(reply.message) ?? text(reply.error);
  if (given) return given;
  const said = texts.join(" ").trim();
  if (!said) return "未返回图片（响应中无图片数据，可能被安全过滤或模型未生成）";
  return `未返回图片。模型回复：${said.length > GEMINI_TEXT_LIMIT ? `${said.slice(0, GEMINI_TEXT_LIMIT)}…` : said}`;
}

function mimeOfBase64(base64: string): string {
  if (base64.startsWith("/9j/")) return "image/jpeg";
  if (base64.startsWith("R0lGOD")) return "image/gif";
  if (base64.startsWith("UklGR")) return "image/webp";
  return "image/png";
}

/** The URLs of a `data` list reply: each entry's `url`, else its `b64_json` as a data URL. */
export function dataListUrls(reply: JsonRecord): string[] {
  return list(reply.data).flatMap((entry) => {
    const url = text(field(entry, "url"));
    if (url) return [url];
    const b64 = text(field(entry, "b64_json"));
    return b64 ? [`data:${mimeOfBase64(b64)};base64,${b64}`] : [];
  });
}

/** The failure text of a reply without results, from the first of the given members. */
export function replyMessage(reply: JsonRecord, keys: readonly string[], fallback: string): string {
  for (const key of keys) {
    const value = key === "error.message" ? field(reply.error, "message") : reply[key];
    if (typeof value === "string" && value !== "") return value;
    if (typeof value === "number") return String(value);
  }
  return fallback;
}
