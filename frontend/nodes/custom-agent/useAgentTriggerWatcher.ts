// Group runs set `_executeTrigger` on an agent; this page-wide watcher runs it whether or not
// its body is shown.
import { useEffect } from "react";
import type { EditorStore } from "../../editor/store";
import type { ApiConfigStore } from "../../generation/apiConfigStore";
import { watchAgentTriggers } from "./agentRuns";
import { runAgent } from "./requests";

export interface AgentTriggerServices {
  configs?: ApiConfigStore;
  alert?(message: string): void;
}

export function useAgentTriggerWatcher(store: EditorStore, services: AgentTriggerServices = {}): void {
  const { configs, alert } = services;
  useEffect(() => watchAgentTriggers(store, (nodeId) => void runAgent({ store, nodeId, configs, alert })), [store, configs, alert]);
}
