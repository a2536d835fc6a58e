// Ids for nodes, connections and most records: milliseconds since page load, a call counter
// and a random tail. The counter keeps two ids of the same millisecond apart.

const COUNTER_WRAP = Number.MAX_SAFE_INTEGER - 1000;
let counter = 0;

/** Up to `length` base-36 characters taken from a random fraction. */
export function randomBase36(length = 9): string {
  return Math.random().toString(36).slice(2, 2 + length);
}

export function generateId(): string {
  const n = counter;
  counter = counter > COUNTER_WRAP ? 0 : counter + 1;
  return `${Math.floor(performance.now())}-${n}-${randomBase36(9)}`;
}
