// Client of the image moderation service: the images go out AES-256-ECB encrypted and the
// answer's items (with their "asset://" URLs) come back decrypted. Nothing is retried or cached,
// and nothing logged here holds the key or a decrypted record.
import CryptoJS from "crypto-js";
import { errorText, invoke, isDesktop } from "../shell";

export type ModerationConfig = { apiUrl: string; userId: string | number; keyHex: string };

const KEY_PATTERN = /^[0-9a-fA-F]{64}$/;
const LOOPBACK_HOST = /^(127(?:\.\d{1,3}){3}|localhost|\[::1\])$/;
const TIMEOUT_SECS = 120;
const DETAIL_LIMIT = 300;

interface RawReply {
  status: number;
  body?: string | null;
}

function parseKey(keyHex: string): CryptoJS.lib.WordArray {
  const text = keyHex.trim();
  if (!KEY_PATTERN.test(text)) throw new Error("AES Key 必须是 64 位 hex 字符串（32字节）");
  return CryptoJS.enc.Hex.parse(text);
}

const cipherOptions = { mode: CryptoJS.mode.ECB, padding: CryptoJS.pad.Pkcs7 };

function encrypt(key: CryptoJS.lib.WordArray, plain: string): string {
  return CryptoJS.AES.encrypt(CryptoJS.enc.Utf8.parse(plain), key, cipherOptions).ciphertext.toString(CryptoJS.enc.Base64);
}

function decrypt(key: CryptoJS.lib.WordArray, base64: string): string {
  const params = CryptoJS.lib.CipherParams.create({ ciphertext: CryptoJS.enc.Base64.parse(base64) });
  let text: string;
  try {
    text = CryptoJS.AES.decrypt(params, key, cipherOptions).toString(CryptoJS.enc.Utf8);
  } catch {
    // A wrong key leaves bytes that are not UTF-8: that is a failed decryption, said below.
    text = "";
  }
  if (!text) throw new Error("解密失败或结果为空");
  return text;
}

function warnIfPlainHttp(url: string): void {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return;  // not a URL: the transport reports that itself
  }
  // Only the origin: a path or query may carry something private.
  if (parsed.protocol === "http:" && !LOOPBACK_HOST.test(parsed.hostname)) {
    console.warn(`[moderation] 素材审核接口使用未加密的 HTTP: ${parsed.origin}`);
  }
}

async function post(url: string, body: string): Promise<{ ok: boolean; status: number; text: string }> {
  const headers = { "Content-Type": "application/json" };
  if (isDesktop()) {
    let reply: RawReply;
    try {
      reply = await invoke<RawReply>("proxy_fetch_raw", {
        args: { url, method: "POST", headers, body, timeoutSecs: TIMEOUT_SECS },
      });
    } catch (reason) {
      throw new Error(errorText(reason), { cause: reason });
    }
    return { ok: reply.status >= 200 && reply.status <= 299, status: reply.status, text: reply.body ?? "" };
  }
  const res = await fetch(url, { method: "POST", headers, body });
  return { ok: res.ok, status: res.status, text: (await res.text()) || "" };
}

function parseReply(text: string): Record<string, unknown> {
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};  // an unreadable reply counts as an empty one; the status decides what follows
  }
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null && value !== "";
}

function detailText(value: unknown): string {
  return typeof value === "string" ? value : JSON.stringify(value);
}

/** Sends `images` to the moderation service and answers its decrypted reply record. */
export async function moderateImages(config: ModerationConfig, images: string[]): Promise<unknown> {
  const { apiUrl, userId, keyHex } = config;
  if (!apiUrl || !apiUrl.trim()) throw new Error("素材审核 API URL 未配置");
  if (userId === undefined || userId === null || !String(userId).trim()) throw new Error("素材审核 user_id 未配置");
  if (!keyHex) throw new Error("素材审核 AES Key 未配置");
  if (!Array.isArray(images) || images.length === 0) throw new Error("images 不能为空");

  const url = apiUrl.trim().replace(/\/+$/, "");
  const key = parseKey(keyHex);
  const body = JSON.stringify({ user_id: userId, encrypted_data: encrypt(key, JSON.stringify({ images })) });

  warnIfPlainHttp(url);
  const { ok, status, text } = await post(url, body);
  const reply = parseReply(text);

  if (!ok) {
    const detail = present(reply.message) ? detailText(reply.message) : present(reply.error) ? detailText(reply.error) : text.slice(0, DETAIL_LIMIT);
    throw new Error(detail ? `素材审核接口异常 (HTTP ${status}): ${detail}` : `素材审核接口异常 (HTTP ${status})`);
  }
  const encrypted = reply.encrypted_data;
  if (typeof encrypted !== "string" || !encrypted.trim()) {
    const value = present(reply.message) ? reply.message : present(reply.error) ? reply.error : `素材审核请求失败 (HTTP ${status})`;
    throw new Error(typeof value === "string" ? value : "素材审核请求失败");
  }
  return JSON.parse(decrypt(parseKey(keyHex), encrypted.trim())) as unknown;
}

/** Where the settings panel keeps the moderation service's address and user, and the credential of its key. */
export const SEEDANCE_MODERATION_KEYS = Object.freeze({
  URL: "corvalendix_seedance_moderation_url",
  USER_ID: "corvalendix_seedance_moderation_user_id",
  KEY_ACCOUNT: "corvalendix_seedance_moderation_key",
});
