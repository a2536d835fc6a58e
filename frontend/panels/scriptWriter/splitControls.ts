// What the split controls make of typed numbers, and the line under the running-time fields.

const intOf = (text: string): number => {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) ? n : Number.NaN;
};

/** Below 1 or unreadable becomes 1; a larger value is taken as typed (the split may ask for more than the stored 100). */
export function episodeCountInput(text: string): number {
  const n = intOf(text);
  return Number.isNaN(n) || n < 1 ? 1 : n;
}

/** Hours: below 0 or unreadable becomes 0. */
export function hoursInput(text: string): number {
  const n = intOf(text);
  return Number.isNaN(n) || n < 0 ? 0 : n;
}

/** Minutes and seconds: 0 to 59. */
export function minuteSecondInput(text: string): number {
  const n = intOf(text);
  return Number.isNaN(n) ? 0 : Math.min(59, Math.max(0, n));
}

export const MIN_SEGMENT_SECONDS = 5;
export const MIN_TOTAL_SECONDS = 30;
export const SEGMENT_PRESETS = [10, 15, 20, 30, 45, 60] as const;

/** A typed segment length, or null when it is below 5 s or unreadable (the choice stays). */
export function customSegmentInput(text: string): number | null {
  const n = intOf(text);
  return Number.isNaN(n) || n < MIN_SEGMENT_SECONDS ? null : n;
}

export function durationLine(totalSeconds: number, segmentSeconds: number): string {
  if (totalSeconds < MIN_TOTAL_SECONDS) return "总时长不能少于30秒";
  return `共 ${totalSeconds}s ÷ ${segmentSeconds}s = ${Math.ceil(totalSeconds / segmentSeconds)} 个片段`;
}
