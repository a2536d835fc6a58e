// The compact-mode switch of the selection overlay.

/** On when something is selected and all of it is compact. */
export function isCompactToggleOn(selected: Iterable<string>, compact: ReadonlySet<string>): boolean {
  let any = false;
  for (const id of selected) {
    if (!compact.has(id)) return false;
    any = true;
  }
  return any;
}
