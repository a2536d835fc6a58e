// Ids made of a prefix and the current milliseconds: two nodes made within one millisecond would
// share an id, so a taken one gets "-2", "-3"… until it is free.

export function uniqueNodeId(prefix: string, taken: ReadonlySet<string>, now: number = Date.now()): string {
  const base = `${prefix}${now}`;
  if (!taken.has(base)) return base;
  for (let n = 2; ; n++) {
    const id = `${base}-${n}`;
    if (!taken.has(id)) return id;
  }
}
