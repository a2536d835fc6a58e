// The name a project is shown under, from the path it was saved to or a plain name.

export const UNNAMED_PROJECT = "未命名项目";

export function getDisplayProjectName(pathOrName: string | null | undefined, fallback: string = UNNAMED_PROJECT): string {
  const whole = (pathOrName ?? "").trim();
  if (!whole) return fallback;
  const last = (whole.split(/[\\/]/).pop() ?? "").trim();
  return last || whole;
}
