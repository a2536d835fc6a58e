// Caches size themselves by the platform the page believes it runs on.
export type PlatformClass = "windows" | "mac" | "other";

export function platformClass(): PlatformClass {
  const nav = typeof navigator === "undefined" ? undefined : navigator;
  const texts = [nav?.platform ?? "", nav?.userAgent ?? ""].map((t) => t.toLowerCase());
  if (texts.some((t) => t.includes("win"))) return "windows";
  if (texts.some((t) => t.includes("mac"))) return "mac";
  return "other";
}

export function byPlatform<T>(values: Record<PlatformClass, T>): T {
  return values[platformClass()];
}
