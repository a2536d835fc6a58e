// Lets end-to-end tests and benchmarks load and read the canvas document. Installed only in a
// page driven by WebDriver or a browser automation tool.
import type { CanvasView, ConnectionRecord, GroupRecord, NodeRecord } from "./types";

export interface AutomatedDocument {
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
  groups?: GroupRecord[];
  view?: CanvasView;
}

export interface CanvasAutomation {
  getDocument(): Required<AutomatedDocument>;
  loadDocument(doc: AutomatedDocument): void;
}

declare global {
  interface Window {
    __corvalendixCanvas?: CanvasAutomation;
  }
}

export function installCanvasAutomation(api: CanvasAutomation): () => void {
  if (!navigator.webdriver) return () => undefined;
  window.__corvalendixCanvas = api;
  return () => {
    if (window.__corvalendixCanvas === api) delete window.__corvalendixCanvas;
  };
}
