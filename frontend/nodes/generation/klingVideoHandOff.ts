// The last Kling reference video confirmed with an uploaded address, per node, for its next run.
// Not saved: it lives from the node's mount to its unmount, as the dialog's choice does.

export const KLING_VIDEO_KEYS = ["klingVideoUrl", "klingVideoReferType", "klingVideoKeepSound", "klingVideoSegment"] as const;
export type KlingVideoChoice = Partial<Record<(typeof KLING_VIDEO_KEYS)[number], unknown>>;

const confirmed = new Map<string, KlingVideoChoice>();

/** Called by the upload dialog's confirm once the video has an uploaded address. */
export function rememberKlingVideo(nodeId: string, choice: KlingVideoChoice): void {
  const kept: KlingVideoChoice = {};
  for (const key of KLING_VIDEO_KEYS) if (key in choice) kept[key] = choice[key];
  confirmed.set(nodeId, kept);
}

export function confirmedKlingVideo(nodeId: string): KlingVideoChoice {
  return confirmed.get(nodeId) ?? {};
}

export function forgetKlingVideo(nodeId: string): void {
  confirmed.delete(nodeId);
}
