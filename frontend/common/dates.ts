// Local date and time texts for file names and records.

const two = (n: number): string => String(n).padStart(2, "0");

/** YYYY-MM-DD of the local date. */
export function getLocalDateString(date: Date = new Date()): string {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

/** Local time as YYYY-MM-DDTHH:mm:ss.SSS followed by the offset from UTC (+HH:MM or -HH:MM). */
export function getLocalISOString(date: Date = new Date()): string {
  const offset = -date.getTimezoneOffset();
  const sign = offset >= 0 ? "+" : "-";
  const abs = Math.abs(offset);
  const ms = String(date.getMilliseconds()).padStart(3, "0");
  return (
    `${getLocalDateString(date)}T${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}.${ms}` +
    `${sign}${two(Math.floor(abs / 60))}:${two(abs % 60)}`
  );
}

/** "standard": YYYY-MM-DD_HH-mm-ss; anything else: YYYYMMDD_HHmmss (local time). */
export function getLocalTimestamp(format: "compact" | "standard" = "compact", date: Date = new Date()): string {
  const y = date.getFullYear();
  const mo = two(date.getMonth() + 1);
  const d = two(date.getDate());
  const h = two(date.getHours());
  const mi = two(date.getMinutes());
  const s = two(date.getSeconds());
  return format === "standard" ? `${y}-${mo}-${d}_${h}-${mi}-${s}` : `${y}${mo}${d}_${h}${mi}${s}`;
}
