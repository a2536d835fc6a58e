import type { FakeScope } from "./providers.mjs";

export declare const STORAGE_PATH: string;

export interface SunoExtras {
  taskId?: string;
  uploadId?: string;
  clipId?: string;
  /** Upload status replies in order; the last repeats. */
  statuses?: Record<string, unknown>[];
  timing?: unknown;
  lyrics?: string;
}

export declare function scriptSunoExtras(scope: FakeScope, extras?: SunoExtras): Promise<void>;
