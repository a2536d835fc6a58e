// Insert from the reference picture browser: the library resolves the item's address, the
// frame places it as a pose picture and says so.
import type { ReferenceItem } from "../editor/types";

export type { ReferenceItem } from "../editor/types";

export interface ReferenceInsertDeps<T extends ReferenceItem> {
  getInsertUrl(item: T): Promise<string | null | undefined>;
  insertPose(address: string, title: string): void | Promise<void>;
  success(message: string): void;
  error(message: string): void;
}

export async function insertFromReferenceBrowser<T extends ReferenceItem>(item: T, deps: ReferenceInsertDeps<T>): Promise<boolean> {
  let address: string | null | undefined;
  try {
    address = await deps.getInsertUrl(item);
  } catch (e) {
    console.error("[App] 读取参考图失败:", e);
    address = null;
  }
  if (!address) {
    deps.error("无法读取该图片");
    return false;
  }
  await deps.insertPose(address, item.title);
  deps.success(`已将「${item.title}」插入到画布`);
  return true;
}
