// Shared browser-storage keys. Two names in the table are credentials: their values live in the
// system credential store (see credentials.ts), never in browser storage.

const NAMES = [
  "THEME",
  "PERFORMANCE_MODE",
  "HISTORY",
  "CHARACTERS",
  "KLING_SUBJECTS",
  "SEEDANCE_ROLES",
  "PROJECT_NAME",
  "PROMPT_LIBRARY",
  "JIMENG_SESSION_ID",
  "JIMENG_USE_LOCAL_FILE",
  "RH_API_KEY",
  "RH_APP_LIBRARY",
  "SHOW_CANVAS_GRID",
  "SHOW_CANVAS_SNAP",
  "SHOW_CANVAS_MINIMAP",
  "POSE_LIBRARY_PANEL",
  "LEFT_TOOLBAR_COLLAPSED",
  "RIGHT_TOOLBAR_COLLAPSED",
  "CANVAS_BG_COLOR_LIGHT",
  "CANVAS_BG_COLOR_DARK",
] as const;

export type StorageKeyName = (typeof NAMES)[number];

export const STORAGE_KEYS: Readonly<Record<StorageKeyName, string>> = Object.freeze(
  Object.fromEntries(NAMES.map((n) => [n, `corvalendix_${n.toLowerCase()}`])) as Record<StorageKeyName, string>,
);

export const CREDENTIAL_NAMES = ["RH_API_KEY", "JIMENG_SESSION_ID"] as const satisfies readonly StorageKeyName[];
export type CredentialName = (typeof CREDENTIAL_NAMES)[number];

/** Unprefixed key of the node-border mode ("visible", "hide-on-pan" or "hidden"). */
export const NODE_BORDER_VISIBILITY_KEY = "canvas-node-border-visibility-mode";
