// The autosave switch and interval, kept in local storage and read by the frame at start.
export const AUTOSAVE_ENABLED_KEY = "corvalendix_autosave_enabled";
export const AUTOSAVE_INTERVAL_KEY = "corvalendix_autosave_interval_minutes";
export const DEFAULT_AUTOSAVE_MINUTES = 5;

export interface AutoSaveConfig {
  enabled: boolean;
  intervalMinutes: number;
}

const clampMinutes = (minutes: number): number => Math.min(60, Math.max(1, Math.trunc(minutes)));

/** The stored interval text as whole minutes: missing, zero or not a number give 5; else 1..60. */
export function parseAutoSaveInterval(text: string | null | undefined): number {
  const minutes = Number.parseInt(text ?? "", 10);
  if (!Number.isFinite(minutes) || minutes === 0) return DEFAULT_AUTOSAVE_MINUTES;
  return clampMinutes(minutes);
}

export function loadAutoSaveConfig(): AutoSaveConfig {
  try {
    return {
      enabled: localStorage.getItem(AUTOSAVE_ENABLED_KEY) === "true",
      intervalMinutes: parseAutoSaveInterval(localStorage.getItem(AUTOSAVE_INTERVAL_KEY)),
    };
  } catch (e) {
    console.error("[AutoSave] 读取自动保存设置失败:", e);
    return { enabled: false, intervalMinutes: DEFAULT_AUTOSAVE_MINUTES };
  }
}

/** Stores the switch and the interval (clamped to 1..60); returns what was stored. */
export function saveAutoSaveConfig(enabled: boolean, intervalMinutes: number): AutoSaveConfig {
  const config = {
    enabled,
    intervalMinutes: Number.isFinite(intervalMinutes) ? clampMinutes(intervalMinutes) : DEFAULT_AUTOSAVE_MINUTES,
  };
  try {
    localStorage.setItem(AUTOSAVE_ENABLED_KEY, enabled ? "true" : "false");
    localStorage.setItem(AUTOSAVE_INTERVAL_KEY, String(config.intervalMinutes));
  } catch (e) {
    console.error("[AutoSave] 保存自动保存设置失败:", e);
  }
  return config;
}
