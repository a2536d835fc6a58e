// Tests of the RunningHub nodes: a fresh store and asset database, the fake's record emptied, the
// console quiet.
import { vi } from "vitest";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { freshIndexedDb } from "../../media/test-support";

/** `scope`: the test file's scope of the fake providers. */
export async function freshRhStore(scope: { clearRequests(): Promise<unknown> }): Promise<EditorStore> {
  freshIndexedDb();
  await scope.clearRequests();
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  return createEditorStore({ storage: null });
}
