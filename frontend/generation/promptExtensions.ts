// The prompt helpers that node folders register: the cinema prompt of a camera setting and the
// movement-tag replacement. The engine imports no node code, so nodes hand them in here.
// Until registered there is no cinema prompt and tags stay as written.

export interface PromptExtensions {
  buildCinemaPrompt?: (cinemaConfig: unknown) => string;
  replaceMovementTags?: (text: string) => string;
}

let registered: PromptExtensions = {};

export function registerPromptExtensions(extensions: PromptExtensions): void {
  registered = { ...registered, ...extensions };
}

export function buildCinemaPrompt(cinemaConfig: unknown): string {
  return registered.buildCinemaPrompt?.(cinemaConfig) ?? "";
}

export function replaceMovementTags(text: string): string {
  return registered.replaceMovementTags?.(text) ?? text;
}
