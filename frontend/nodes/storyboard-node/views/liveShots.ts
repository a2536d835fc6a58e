// Shots this page has started a run for. A "generating" shot outside this set was saved mid-run
// by an earlier page: its polling loop is gone, so it is shown (and treated) as a draft.
import { shotAsShown, type StoryboardShot } from "../shots";
import { isShotTaskLive } from "../shotVideoRun";

const live = new Set<string>();
const standIns = new WeakMap<StoryboardShot, StoryboardShot>();
const key = (nodeId: string, shotId: string) => `${nodeId}\u0000${shotId}`;

export function markShotLive(nodeId: string, shotId: string): void {
  live.add(key(nodeId, shotId));
}

// Started from this node (a sequence run too) or polled by the storyboard hook.
const isLive = (nodeId: string) => (shotId: string) => live.has(key(nodeId, shotId)) || isShotTaskLive(nodeId, shotId);

/** The status the views show and act on. */
export function shownStatus(nodeId: string, shot: StoryboardShot): StoryboardShot["status"] {
  return shotAsShown(shot, isLive(nodeId)).status;
}

/** The shot as the views see it: a stale run reads as a draft with no progress. */
export function shownShot(nodeId: string, shot: StoryboardShot): StoryboardShot {
  if (shownStatus(nodeId, shot) === shot.status) return shot;
  // One stand-in per shot object, so rows memoised on the shot stay put.
  let stale = standIns.get(shot);
  if (!stale) standIns.set(shot, (stale = { ...shot, status: "draft", generatingProgress: 0 }));
  return stale;
}
