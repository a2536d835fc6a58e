// Callbacks the dispatch wraps for one body, so the body reports what it knows (an item, a flag)
// and the frame receives what it needs (the node's id and prompt).
import type { NodeRecord } from "../canvas/types";
import type { LightboxItem } from "./nodeComponentProps";

const TAG = "[NodeContent]";

/** What the image input body reports when it wants its media in the lightbox. */
export interface ReportedLightboxItem {
  url?: string;
  type?: string;
  title?: string;
}

export function lightboxHandOff(node: Pick<NodeRecord, "id" | "prompt">, setLightboxItem: ((item: LightboxItem | null) => void) | undefined) {
  if (!setLightboxItem) return undefined;
  return (item: ReportedLightboxItem | null | undefined): void => {
    try {
      if (!item || typeof item.url !== "string" || !item.url) {
        console.warn(`${TAG} Invalid lightbox item:`, item);
        setLightboxItem(null);
        return;
      }
      setLightboxItem({ id: node.id, type: item.type ?? "", url: item.url, prompt: node.prompt || "", title: item.title });
    } catch (e) {
      console.error(`${TAG} Error calling props.setLightboxItem:`, e);
    }
  };
}

export function doodleDrawingHandOff(nodeId: string, onDoodleDrawingChange: ((nodeId: string | null) => void) | undefined) {
  if (!onDoodleDrawingChange) return undefined;
  return (drawing: boolean): void => onDoodleDrawingChange(drawing ? nodeId : null);
}
