// The task refresh as the frame mounts it once: callers that stay the same for the page's life
// and read the configuration and connections as they are when called.
import { useMemo, useRef } from "react";
import { createTaskRefresh, type TaskRefresh, type TaskRefreshInput } from "./taskRefresh";

export type { TaskRefresh, TaskRefreshInput } from "./taskRefresh";

export function useTaskRefresh(input: TaskRefreshInput): TaskRefresh {
  const latest = useRef(input);
  latest.current = input;
  return useMemo(() => createTaskRefresh(() => latest.current), []);
}
