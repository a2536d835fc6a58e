// Any Seedance task reply as one of three outcomes. (Outline: the body comes with the helper work.)

export interface SeedanceTaskStatus {
  terminal: "success" | "failed" | "running";
  videoUrl?: string;
  errorMsg?: string;
}

export function parseSeedanceTaskStatus(reply: unknown): SeedanceTaskStatus {
  throw new Error(`parseSeedanceTaskStatus(${typeof reply}) is not built yet`);
}
