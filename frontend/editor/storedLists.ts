// The small libraries' stored copies: JSON lists of records under their keys.

const TAG = "[App]";

/** The stored JSON list under `key`; anything else (absent, unparsable, not a list) is empty. */
export function readStoredList<T>(key: string, storage: Storage = window.localStorage): T[] {
  let text: string | null;
  try {
    text = storage.getItem(key);
  } catch (e) {
    console.warn(TAG, `读取 ${key} 失败:`, e);
    return [];
  }
  if (text === null || text === "") return [];
  try {
    const parsed: unknown = JSON.parse(text);
    if (Array.isArray(parsed)) {
      // Every library holds records; a stray null or number would break whoever reads the list.
      const records = parsed.filter((v: unknown) => typeof v === "object" && v !== null && !Array.isArray(v));
      if (records.length < parsed.length) console.warn(TAG, `${key} 中有 ${parsed.length - records.length} 项不是记录，已忽略`);
      return records as T[];
    }
    console.warn(TAG, `${key} 不是列表，已忽略`);
  } catch (e) {
    console.warn(TAG, `解析 ${key} 失败:`, e);
  }
  return [];
}
