// Lengths in seconds are compared in whole tenths: 4.1 - 1.1 is 2.9999999999999996 in floating
// point, which must still count as 3.0 against a minimum of 3.
export function tenths(seconds: number): number {
  return Math.round(seconds * 10);
}

export function withinTenths(length: number, min: number, max: number): boolean {
  const t = tenths(length);
  return t >= tenths(min) && t <= tenths(max);
}
