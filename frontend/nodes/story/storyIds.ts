// Ids of nodes and connections the story nodes add themselves: the prefix and the time in
// milliseconds, with "-2", "-3"… when that id is already taken (two adds in one millisecond).

export function uniqueNodeId(prefix: string, taken: ReadonlySet<string>, now: number = Date.now()): string {
  const base = `${prefix}${now}`;
  if (!taken.has(base)) return base;
  for (let n = 2; ; n++) {
    const id = `${base}-${n}`;
    if (!taken.has(id)) return id;
  }
}
