// Ids of nodes the story nodes add: prefix + milliseconds, made unique against the ids in use,
// since two nodes added within one millisecond would otherwise share an id.

/** prefix + now; an id already taken gets "-2", "-3", … */
export function uniqueNodeId(prefix: string, taken: ReadonlySet<string>, now: number = Date.now()): string {
  const base = `${prefix}${now}`;
  if (!taken.has(base)) return base;
  let n = 2;
  while (taken.has(`${base}-${n}`)) n++;
  return `${base}-${n}`;
}
