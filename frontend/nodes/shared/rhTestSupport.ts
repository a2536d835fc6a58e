// Tests of the RunningHub nodes: a fresh store and asset database, the fake's record emptied, the
// console quiet.
import { vi } from "vitest";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { freshIndexedDb } from "../../media/test-support";
import { fakeScope } from "../../test-fakes";

export async function freshRhStore(): Promise<EditorStore> {
  freshIndexedDb();
  await fakeScope.clearRequests();
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  return createEditorStore({ storage: null });
}
