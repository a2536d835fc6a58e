/** Today: "HH:MM"; another day: "MM/DD HH:MM" (zh-CN, local time, two digits each). */
export function formatProjectTime(ms: number, now: Date = new Date()): string {
  const at = new Date(ms);
  const today = at.getFullYear() === now.getFullYear() && at.getMonth() === now.getMonth() && at.getDate() === now.getDate();
  return today
    ? at.toLocaleTimeString("zh-CN", { hour: "2-digit", minute: "2-digit" })
    : at.toLocaleString("zh-CN", { month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit" });
}
