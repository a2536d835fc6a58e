import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { NodeRecord } from "../../common/records";
import { EditorStoreContext } from "../../editor/context";
import { createEditorStore, type EditorStore } from "../../editor/store";
import { LocalSaveNode } from "./LocalSaveNode";
import { AUTO_SAVE_DELAY_MS, NOT_LOOPBACK } from "./saveRules";
import { startReceiverStandIn, type ReceiverStandIn } from "./test-receiver";

let store: EditorStore;
let receiver: ReceiverStandIn;
const node = (id: string, type: string, over: Partial<NodeRecord> = {}): NodeRecord =>
  ({ id, type, x: 0, y: 0, width: 320, height: 380, content: "", prompt: "", nodeName: id, settings: {}, ...over }) as NodeRecord;
const picture = (id: string) => node(id, "input-image", { content: `data:image/jpeg;base64,${id}`, settings: { mediaType: "image" } });
const batches = () => receiver.seen.filter((s) => s.method === "POST" && s.path === "/save-batch");
const settled = () => act(() => new Promise((r) => setTimeout(r, AUTO_SAVE_DELAY_MS + 300)));

function show(settings: Record<string, unknown>) {
  store.getState().setNodes([node("ls", "local-save", { settings })]);
  render(
    <EditorStoreContext.Provider value={store}>
      <LocalSaveNode node={store.getState().nodes[0]!} isDark renderQuality="high" />
    </EditorStoreContext.Provider>,
  );
}

function connect(...ids: string[]) {
  act(() => {
    const s = store.getState();
    s.setNodes((prev) => [...prev.filter((n) => n.id === "ls"), ...ids.map(picture)]);
    s.setConnections(ids.map((id) => ({ id: `c-${id}`, from: id, to: "ls" })));
  });
}

beforeEach(async () => {
  store = createEditorStore({ storage: null });
  receiver = await startReceiverStandIn({
    "POST /config": { json: { success: true } },
    "POST /save-batch": { json: { success: true, results: [], message: "ok" } },
  });
});
afterEach(() => receiver.close());

describe("local-save body", () => {
  it("saves a new input list once, a second after it connects, and again when an input is added", async () => {
    show({ serverUrl: receiver.base, serverStatus: "connected", autoSave: true });
    connect("a");
    await waitFor(() => expect(store.getState().nodes[0]?.settings.lastSavedUrls).toEqual(["data:image/jpeg;base64,a"]));
    expect(batches()).toHaveLength(1);
    // The same list connected again is the last save's list.
    connect();
    connect("a");
    await settled();
    expect(batches()).toHaveLength(1);
    connect("a", "b");
    await waitFor(() => expect(batches()).toHaveLength(2));
  });

  it("a stored connected state for an address off this machine turns to error and posts nothing", async () => {
    show({ serverUrl: "http://10.1.2.3:9528", serverStatus: "connected", autoSave: true });
    connect("a");
    await settled();
    expect(screen.getByTestId("local-save-status")).toHaveTextContent("未连接");
    expect(screen.getByTestId("local-save-message")).toHaveTextContent(NOT_LOOPBACK);
    expect(screen.getByTestId("local-save-save")).toBeDisabled();
    expect(receiver.seen).toEqual([]);
  });
});
