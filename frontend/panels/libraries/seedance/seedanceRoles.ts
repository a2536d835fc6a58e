// Seedance roles: a picture passed once through the provider's moderation, kept with its
// "asset://" address and local copies of the picture. The key is read at each use and only its
// length is ever shown.
import { randomBase36 } from "../../../common/ids";
import type { LibraryEntry } from "../../../editor/types";
import { moderateImages, SEEDANCE_MODERATION_KEYS } from "../../../generation/moderation";
import { assetStore, localCacheManager } from "../../../media";
import { dataUrlToBlob } from "../../../media/blobs";
import { errorText, getSecret } from "../../../shell";

const TAG = "[SeedanceRole]";
export const DEFAULT_ROLE_NAME = "新角色";
export const THUMBNAIL_SIDE = 256;

export interface SeedanceRole {
  id: string;
  name: string;
  previewImageUrl: string;
  assetUrl: string;
  status: string;
  errorMessage?: string;
  createdAt: number;
  _assetId?: string;
  _thumbAssetId?: string;
}

export const newRoleId = (now: number = Date.now(), random: string = randomBase36(6)): string => `seedance-role-${now}-${random}`;
export const roleAssetId = (id: string): string => `seedance_role_${id}`;
export const roleThumbAssetId = (id: string): string => `thumb_seedance_role_${id}`;

export interface ModerationSettings {
  url: string;
  userId: string;
  key: string;
}

function readStorage(key: string): string {
  try {
    return (localStorage.getItem(key) ?? "").trim();
  } catch {
    return "";
  }
}

/** The service URL, the user id and the key, as stored now; an unreadable key counts as none. */
export async function readModerationSettings(): Promise<ModerationSettings> {
  let key = "";
  try {
    key = ((await getSecret(SEEDANCE_MODERATION_KEYS.KEY_ACCOUNT)) ?? "").trim();
  } catch (e) {
    console.warn(TAG, "读取审核密钥失败:", errorText(e));
  }
  return { url: readStorage(SEEDANCE_MODERATION_KEYS.URL), userId: readStorage(SEEDANCE_MODERATION_KEYS.USER_ID), key };
}

const shown = (v: string) => v || "(空)";

export function configLine(s: ModerationSettings): string {
  return `URL: ${shown(s.url)} · USER: ${shown(s.userId)} · KEYLEN: ${s.key.length}`;
}

/** The refusal naming every missing setting, or null when all three are there. */
export function missingSettingsText(s: ModerationSettings): string | null {
  const missing = [!s.url && "URL", !s.userId && "USER ID", !s.key && "AES KEY"].filter(Boolean);
  if (missing.length === 0) return null;
  return `素材审核配置缺失：${missing.join(" / ")}。当前读取：URL=${shown(s.url)}，USER ID=${shown(s.userId)}，AES KEY 长度=${s.key.length}`;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** The role a moderation reply makes of the picture; rejects a reply without an asset address. */
export function roleFromReply(reply: unknown, picture: string, name: string, id: string, now: number): SeedanceRole {
  const items = typeof reply === "object" && reply !== null ? (reply as { items?: unknown }).items : undefined;
  const first = Array.isArray(items) && typeof items[0] === "object" && items[0] !== null ? (items[0] as Record<string, unknown>) : {};
  const assetUrl = str(first.asset_url);
  if (!assetUrl) throw new Error("审核接口未返回 asset_url");
  return {
    id,
    name: name.trim() || DEFAULT_ROLE_NAME,
    previewImageUrl: str(first.downstream_final_url) || str(first.tos_url) || picture,
    assetUrl,
    status: "approved",
    createdAt: now,
  };
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("无法读取该图片"));
    img.src = src;
  });
}

/** The picture scaled to at most `longest` px on its longer side, as JPEG 0.82; unchanged without a 2D context. */
export async function makeRoleThumbnail(picture: string, longest: number = THUMBNAIL_SIDE): Promise<string> {
  const img = await loadImage(picture);
  const w = img.naturalWidth || img.width;
  const h = img.naturalHeight || img.height;
  const scale = Math.min(1, longest / Math.max(w, h, 1));
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(w * scale));
  canvas.height = Math.max(1, Math.round(h * scale));
  const ctx = canvas.getContext("2d");
  if (!ctx) return picture;
  ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
  return canvas.toDataURL("image/jpeg", 0.82);
}

/** Local copies of the role's picture; every failure is logged and the role is kept as it is. */
async function storeCopies(role: SeedanceRole, picture: string): Promise<SeedanceRole> {
  const out = { ...role };
  const assetId = roleAssetId(role.id);
  try {
    const blob = dataUrlToBlob(picture);
    if (!blob) throw new Error("无法读取该图片");
    if (await assetStore.saveBlobAsset(assetId, blob, "", "images")) out._assetId = assetId;
    if (localCacheManager.isAvailable()) {
      await localCacheManager.saveAsset(assetId, blob, blob.type || "image/png", undefined, "images");
      const thumb = await makeRoleThumbnail(picture);
      if (await localCacheManager.saveThumbnail(assetId, thumb, "thumb")) out._thumbAssetId = roleThumbAssetId(role.id);
      const thumbBlob = dataUrlToBlob(thumb, "image/jpeg");
      if (thumbBlob) await assetStore.saveBlobAsset(roleThumbAssetId(role.id), thumbBlob, "", "thumbnails");
      const meta = {
        id: role.id, name: role.name, assetUrl: role.assetUrl, previewImageUrl: role.previewImageUrl, createdAt: role.createdAt,
        localAssetId: out._assetId ?? null, localThumbnailAssetId: out._thumbAssetId ?? null,
      };
      const metaBlob = new Blob([JSON.stringify(meta, null, 2)], { type: "application/json" });
      // The cache directory keeps a fixed set of folders: the record goes where its type files it.
      await localCacheManager.saveAsset(`seedance_role_meta_${role.id}`, metaBlob, "application/json");
    }
    console.log(TAG, "cached image/thumbnail/meta:", out._assetId ?? null, out._thumbAssetId ?? null);
  } catch (e) {
    console.warn(TAG, "save role image/thumbnail to local cache failed:", e);
  }
  return out;
}

export interface CreateRoleDeps {
  settings?(): Promise<ModerationSettings>;
  moderate?: typeof moderateImages;
  copies?(role: SeedanceRole, picture: string): Promise<SeedanceRole>;
  now?(): number;
}

/** Moderates the picture and answers the approved role with its local copies; rejects with the panel's error text. */
export async function createSeedanceRole(picture: string | null, name: string, deps: CreateRoleDeps = {}): Promise<SeedanceRole> {
  if (!picture) throw new Error("请先选择角色图片");
  const settings = await (deps.settings ?? readModerationSettings)();
  const missing = missingSettingsText(settings);
  if (missing) throw new Error(missing);
  const reply = await (deps.moderate ?? moderateImages)({ apiUrl: settings.url, userId: settings.userId, keyHex: settings.key }, [picture]);
  const now = (deps.now ?? Date.now)();
  const role = roleFromReply(reply, picture, name, newRoleId(now), now);
  return (deps.copies ?? storeCopies)(role, picture);
}

export function rolesOf(list: readonly LibraryEntry[]): SeedanceRole[] {
  return list
    .filter((e) => typeof e.id === "string")
    .map((e) => ({ ...(e as unknown as SeedanceRole), name: str(e.name), createdAt: typeof e.createdAt === "number" ? e.createdAt : 0 }));
}

export const newestFirst = (roles: readonly SeedanceRole[]): SeedanceRole[] => [...roles].sort((a, b) => b.createdAt - a.createdAt);

export function statusTag(status: string): string {
  return status === "approved" ? "OK" : status === "rejected" ? "错误" : "待审核";
}

/** The name a rename commits: the trimmed text, or null for blanks (the old name stays). */
export const renamed = (text: string): string | null => text.trim() || null;

/** A stored picture's address: the cache directory's file, else the asset store's; null when neither holds it. */
export async function storedPictureUrl(assetId: string): Promise<string | null> {
  // A browser folder's handle has to be restored first; the desktop path needs nothing.
  await localCacheManager.ensureRestored().catch(() => false);
  const cached = localCacheManager.isAvailable() ? await localCacheManager.readAssetAsUrl(assetId) : null;
  return cached ?? (await assetStore.getAssetUrl(assetId));
}

/** The role's local thumbnail address, or null; a failed look-up counts as none. */
export async function localThumbnailOf(role: SeedanceRole): Promise<string | null> {
  const id = role._thumbAssetId ?? (role._assetId ? `thumb_${role._assetId}` : "");
  return id ? storedPictureUrl(id).catch(() => null) : null;
}
