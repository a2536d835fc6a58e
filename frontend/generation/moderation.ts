export type ModerationConfig = { apiUrl: string; userId: string | number; keyHex: string };

export function moderateImages(_config: ModerationConfig, _images: string[]): Promise<unknown> {
  return Promise.reject(new Error("moderation client missing"));
}
