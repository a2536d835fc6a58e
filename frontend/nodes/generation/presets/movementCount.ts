// The camera-movement badge counts groups, not presets: a group holds a single id (older data),
// a list of ids, or nothing, and an emptied list may still be stored.

export const MOVEMENT_CONFIG_KEYS = ["movementId", "directionId", "angleId", "speedId", "styleId", "deviceId"] as const;

function hasChoice(value: unknown): boolean {
  if (typeof value === "string") return value !== "";
  return Array.isArray(value) && value.some((id) => typeof id === "string" && id !== "");
}

export function countMovementGroups(movementConfig: unknown): number {
  if (typeof movementConfig !== "object" || movementConfig === null) return 0;
  const record = movementConfig as Record<string, unknown>;
  return MOVEMENT_CONFIG_KEYS.filter((key) => hasChoice(record[key])).length;
}
