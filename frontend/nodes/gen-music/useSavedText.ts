// A text field that saves 50 ms after the last keystroke, at once on blur and on unmount, and
// takes an outside change of its stored text unless the change was its own.
import { useCallback, useEffect, useRef, useState } from "react";
import { useLatest } from "../../common/useLatest";

export const SAVE_DELAY_MS = 50;

export interface SavedText {
  value: string;
  change(text: string): void;
  /** Saves a pending edit now. */
  flush(): void;
  /** The field's text, saved or not. */
  current(): string;
  /** A save made elsewhere has written `text`: it is the field's own, not an outside change. */
  adopt(text: string): void;
}

export function useSavedText(stored: string, save: (text: string) => void): SavedText {
  const [value, setValue] = useState(stored);
  const text = useRef(stored);
  const own = useRef(stored);
  const pending = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const saveRef = useLatest(save);

  const flush = useCallback(() => {
    clearTimeout(timer.current);
    if (!pending.current) return;
    pending.current = false;
    own.current = text.current;
    saveRef.current(text.current);
  }, [saveRef]);

  useEffect(() => {
    if (stored === own.current) return;
    clearTimeout(timer.current);
    pending.current = false;
    own.current = stored;
    text.current = stored;
    setValue(stored);
  }, [stored]);

  useEffect(() => flush, [flush]);

  const change = useCallback((next: string) => {
    text.current = next;
    pending.current = true;
    setValue(next);
    clearTimeout(timer.current);
    timer.current = setTimeout(flush, SAVE_DELAY_MS);
  }, [flush]);

  const current = useCallback(() => text.current, []);
  const adopt = useCallback((saved: string) => {
    clearTimeout(timer.current);
    pending.current = false;
    own.current = saved;
  }, []);

  return { value, change, flush, current, adopt };
}
