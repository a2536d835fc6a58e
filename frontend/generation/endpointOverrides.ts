export function overrideFor(_name: string, fallback: string): string { return fallback; }
