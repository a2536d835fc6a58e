// Remembered per-model image and video defaults, read when the frame creates a generation node.
import { DEFAULT_MODEL_CONFIGS } from "./catalog";

export interface ModelSettings {
  model: string;
  resolution?: string;
  ratio?: string;
}

type ModelType = "Image" | "Video" | string;

export function getDefaultResolutionForModel(modelId: string, type: ModelType): string {
  const first = DEFAULT_MODEL_CONFIGS.find((c) => c.id === modelId)?.resolutions?.[0];
  return first ?? (type === "Image" ? "1K" : "1080P");
}

const defaultsFor = (modelId: string, type: ModelType): ModelSettings => ({
  model: modelId,
  resolution: getDefaultResolutionForModel(modelId, type),
  ratio: type === "Image" ? "1:1" : "16:9",
});

export function getModelSettings(modelId: string, type: ModelType): ModelSettings {
  try {
    const raw = localStorage.getItem("modelSettings");
    const map = raw ? (JSON.parse(raw) as Record<string, Omit<ModelSettings, "model">> | null) : null;
    const entry = map?.[modelId];
    if (entry && typeof entry === "object") return { model: modelId, ...entry };
  } catch (error) {
    console.error("[ModelSettings] Failed to get model settings:", error);
  }
  return defaultsFor(modelId, type);
}

export function getCurrentModelSettings(type: "Image" | "Video"): ModelSettings | null {
  try {
    const raw = localStorage.getItem(type === "Image" ? "selectedImageModel" : "selectedVideoModel");
    if (!raw) return null;
    const id: unknown = JSON.parse(raw);
    if (typeof id !== "string" || !id) return null;
    return getModelSettings(id, type);
  } catch (error) {
    console.error("[ModelSettings] Failed to get current model settings:", error);
    return null;
  }
}

const MIGRATIONS = [
  { from: "globalImageDefaults", selected: "selectedImageModel", resolution: "1K", ratio: "1:1", kind: "image" },
  { from: "globalVideoDefaults", selected: "selectedVideoModel", resolution: "1080P", ratio: "16:9", kind: "video" },
] as const;

/** Carries the older global defaults over into the per-model map, once. */
export function migrateModelSettings(): void {
  try {
    if (localStorage.getItem("modelSettingsMigrated") === "true") return;
    console.log("[ModelSettings] Starting migration from old settings...");
    const map: Record<string, { resolution: string; ratio: string }> = {};
    for (const m of MIGRATIONS) {
      try {
        const raw = localStorage.getItem(m.from);
        const old = raw ? (JSON.parse(raw) as Partial<ModelSettings> | null) : null;
        if (old?.model) {
          map[old.model] = { resolution: old.resolution || m.resolution, ratio: old.ratio || m.ratio };
          localStorage.setItem(m.selected, JSON.stringify(old.model));
          console.log(`[ModelSettings] Migrated ${m.kind} settings for model:`, old.model);
        }
      } catch (error) {
        console.error(`[ModelSettings] Failed to migrate ${m.kind} settings:`, error);
      }
    }
    if (Object.keys(map).length) {
      localStorage.setItem("modelSettings", JSON.stringify(map));
      console.log("[ModelSettings] Migration completed. Settings:", map);
    }
    localStorage.setItem("modelSettingsMigrated", "true");
  } catch (error) {
    console.error("[ModelSettings] Migration failed:", error);
  }
}
