// A frame for dispatch tests: a store of its own, the shared services and either bare bodies or
// the real canvas page around them.
import type { ReactNode } from "react";
import { render } from "@testing-library/react";
import { CanvasPage } from "../canvas/CanvasPage";
import type { ConnectionRecord, NodeRecord } from "../canvas/types";
import { EditorStoreContext, FrameServicesContext } from "../editor/context";
import type { FrameServices } from "../editor/frameServices";
import { createEditorStore, type EditorStore } from "../editor/store";
import { FrameNodeBody } from "./nodeDispatch";
import { useFrameDocument } from "./useFrameDocument";

export const testNode = (id: string, type: string, extra: Partial<NodeRecord> = {}): NodeRecord => ({
  id, type, x: 0, y: 0, width: 100, height: 100, content: "", prompt: "", settings: {}, nodeName: id, ...extra,
});

export function testServices(over: Partial<FrameServices> = {}): FrameServices {
  const noop = () => undefined;
  return {
    isDark: true, canvasRef: { current: null }, generateId: () => "id", generationTimers: new Map(), filterJimengModels: (m) => m,
    connectingSource: null, connectingTarget: null, connectingInputType: null, setConnectingSource: noop, setConnectingTarget: noop,
    setConnectingInputType: noop, setMousePos: noop, compactModeIds: new Set(), reductionEnabled: true, startHoldToDrag: noop, globalApiKey: "k1", ...over,
  };
}

export function seededStore(nodes: NodeRecord[], connections: ConnectionRecord[] = []): EditorStore {
  const store = createEditorStore({ storage: null });
  store.getState().setNodes(nodes);
  store.getState().setConnections(connections);
  return store;
}

export function InFrame({ store, services, children }: { store: EditorStore; services: FrameServices; children: ReactNode }) {
  return (
    <EditorStoreContext.Provider value={store}>
      <FrameServicesContext.Provider value={services}>{children}</FrameServicesContext.Provider>
    </EditorStoreContext.Provider>
  );
}

/** Each node's body through the dispatch, without the canvas around it. */
export function renderBodies(store: EditorStore, services: FrameServices = testServices()) {
  const bodies = (s: FrameServices) => (
    <InFrame store={store} services={s}>
      {store.getState().nodes.map((n) => <FrameNodeBody key={n.id} node={n} isDark renderQuality="high" />)}
    </InFrame>
  );
  const view = render(bodies(services));
  return { ...view, rerenderWith: (s: FrameServices) => view.rerender(bodies(s)) };
}

function StoreCanvas({ store }: { store: EditorStore }) {
  return <CanvasPage {...useFrameDocument(store).canvas} />;
}

/** The real canvas page fed from the store, as the app feeds it. */
export function renderCanvas(store: EditorStore, services: FrameServices = testServices()) {
  return render(
    <InFrame store={store} services={services}>
      <StoreCanvas store={store} />
    </InFrame>,
  );
}
