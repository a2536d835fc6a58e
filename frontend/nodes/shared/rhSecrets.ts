// Values of secret-looking RunningHub inputs (keys, tokens, passwords): held for the page's life
// only, so they never reach node settings, the RH library, project files or the history.
const values = new Map<string, string>();

const slot = (nodeId: string, key: string): string => `${nodeId}\u0000${key}`;

export function readRhSecret(nodeId: string, key: string): string {
  return values.get(slot(nodeId, key)) ?? "";
}

export function writeRhSecret(nodeId: string, key: string, value: string): void {
  if (value) values.set(slot(nodeId, key), value);
  else values.delete(slot(nodeId, key));
}
