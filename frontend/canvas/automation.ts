// Lets end-to-end tests and benchmarks load and read the canvas document. Installed only in a
// page driven by WebDriver or a browser automation tool.
import { renderCounts, resetRenderCounts, type RenderCounts } from "./renderCounts";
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

/** What the page offers: the document, and how often node frames and bodies rendered. */
export interface InstalledCanvasAutomation extends CanvasAutomation {
  renderCounts(): RenderCounts;
  resetRenderCounts(): void;
}

declare global {
  interface Window {
    __corvalendixCanvas?: InstalledCanvasAutomation;
  }
}

export function installCanvasAutomation(api: CanvasAutomation): () => void {
  if (!navigator.webdriver) return () => undefined;
  const installed: InstalledCanvasAutomation = { ...api, renderCounts, resetRenderCounts };
  window.__corvalendixCanvas = installed;
  return () => {
    if (window.__corvalendixCanvas === installed) delete window.__corvalendixCanvas;
  };
}
