// The segment picker's rules, apart from the dialog: where a selection starts, how the handles
// stop, and when a length is accepted. Every comparison of lengths is made in whole tenths.
import { tenths, withinTenths } from "../common/tenths";

export type SegmentHandle = "start" | "end";

export interface Segment {
  start: number;
  end: number;
}

export const SEGMENT_BAR_COUNT = 120;

export function initialSegment(total: number, maxDuration: number): Segment {
  return { start: 0, end: Math.min(total, maxDuration) };
}

// The start stays at least minDuration before the end, and not before 0.
export function clampStart(time: number, end: number, minDuration: number): number {
  const start = tenths(end - time) >= tenths(minDuration) ? time : end - minDuration;
  return Math.max(0, start);
}

// The end stays at least minDuration after the start, and not after the file's end.
export function clampEnd(time: number, start: number, minDuration: number, total: number): number {
  const end = tenths(time - start) >= tenths(minDuration) ? time : start + minDuration;
  return Math.min(total, end);
}

export function nearerHandle(time: number, segment: Segment): SegmentHandle {
  return Math.abs(time - segment.start) <= Math.abs(time - segment.end) ? "start" : "end";
}

export function moveHandle(segment: Segment, handle: SegmentHandle, time: number, minDuration: number, total: number): Segment {
  return handle === "start"
    ? { start: clampStart(time, segment.end, minDuration), end: segment.end }
    : { start: segment.start, end: clampEnd(time, segment.start, minDuration, total) };
}

export function segmentAccepted(segment: Segment, minDuration: number, maxDuration: number): boolean {
  return withinTenths(segment.end - segment.start, minDuration, maxDuration);
}

// Heights in percent, 10 to 60; purely decorative.
export function decorativeBars(random: () => number = Math.random): number[] {
  return Array.from({ length: SEGMENT_BAR_COUNT }, () => 10 + random() * 50);
}

export function formatClock(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(whole / 60))}:${pad(whole % 60)}`;
}

export function formatLength(seconds: number): string {
  return (tenths(seconds) / 10).toFixed(1);
}
