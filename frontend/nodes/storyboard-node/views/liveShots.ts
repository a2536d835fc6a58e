// Shots this page has started a run for. A "generating" shot outside this set was saved mid-run
// by an earlier page: its polling loop is gone, so it is shown (and treated) as a draft.
import type { StoryboardShot } from "../shots";

const live = new Set<string>();
const standIns = new WeakMap<StoryboardShot, StoryboardShot>();
const key = (nodeId: string, shotId: string) => `${nodeId}\u0000${shotId}`;

export function markShotLive(nodeId: string, shotId: string): void {
  live.add(key(nodeId, shotId));
}

/** The status the views show and act on. */
export function shownStatus(nodeId: string, shot: StoryboardShot): StoryboardShot["status"] {
  if (shot.status === "generating" && !live.has(key(nodeId, shot.id))) return "draft";
  return shot.status;
}

/** The shot as the views see it: a stale run reads as a draft with no progress. */
export function shownShot(nodeId: string, shot: StoryboardShot): StoryboardShot {
  if (shownStatus(nodeId, shot) === shot.status) return shot;
  // One stand-in per shot object, so rows memoised on the shot stay put.
  let stale = standIns.get(shot);
  if (!stale) standIns.set(shot, (stale = { ...shot, status: "draft", generatingProgress: 0 }));
  return stale;
}
