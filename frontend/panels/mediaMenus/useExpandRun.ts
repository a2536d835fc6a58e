// One outpainting run of a media menu: the dialog's callbacks place the pending preview, fill it
// with the results or clear its pending state. The run is kept in a ref too, since the dialog
// may report after several renders.
import { useRef, useState } from "react";
import { failExpand, finishExpand, startExpand, type ExpandRun, type MenuDocument } from "../imageMenu/actions";

export function useExpandRun(doc: () => MenuDocument) {
  const [expandRun, setExpandRun] = useState<ExpandRun | null>(null);
  const expandRef = useRef<ExpandRun | null>(null);
  expandRef.current = expandRun;
  const end = () => {
    expandRef.current = null;
    setExpandRun(null);
  };
  const onStart = (modelName: string, modelLabel: string) => {
    const current = expandRef.current;
    if (!current) return;
    const started = startExpand(current, modelName, modelLabel, doc());
    expandRef.current = started;
    setExpandRun(started);
  };
  const onSuccess = (urls: string[], modelName: string, modelLabel: string) => {
    const current = expandRef.current;
    if (!current) return;
    void finishExpand(current, urls, modelName, modelLabel, doc());
    end();
  };
  const onError = (message: string) => {
    const current = expandRef.current;
    if (current) failExpand(current, message ? new Error(message) : null, doc());
    end();
  };
  // Closing is refused while the placeholder waits for its results.
  const onClose = () => {
    if (!expandRef.current?.placeholderId) setExpandRun(null);
  };
  return { expandRun, openExpand: setExpandRun, onStart, onSuccess, onError, onClose };
}
