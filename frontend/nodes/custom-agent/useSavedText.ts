// A text area over one stored text: typing is saved 100 ms after the last key, a change of the
// stored text from elsewhere replaces the area (its own saves coming back do not), and pending
// text is saved when the body goes away.
import { useCallback, useEffect, useRef, useState } from "react";
import { useLatest } from "../../common/useLatest";

export const TEXT_SAVE_DELAY_MS = 100;

export interface SavedText {
  value: string;
  /** Typing: shown at once, saved after the delay. */
  type(next: string): void;
  /** Shown without saving (a left-over streamed answer). */
  show(next: string): void;
  /** Cancels the pending save; answers the text when it differs from the stored one, else null. */
  takePending(): string | null;
  current(): string;
}

export function useSavedText(stored: string, save: (value: string) => void): SavedText {
  const [value, setValue] = useState(stored);
  const valueRef = useRef(stored);
  const storedRef = useRef(stored);
  const written = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const saveRef = useLatest(save);

  const set = (next: string) => {
    valueRef.current = next;
    setValue(next);
  };
  const cancel = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };

  useEffect(() => {
    storedRef.current = stored;
    if (stored === written.current || stored === valueRef.current) return;
    // Changed elsewhere (a library entry, undo, a load, an answer): the area follows.
    cancel();
    written.current = null;
    set(stored);
  }, [stored]);

  const takePending = useCallback((): string | null => {
    cancel();
    return valueRef.current !== storedRef.current ? valueRef.current : null;
  }, []);

  useEffect(
    () => () => {
      cancel();
      if (valueRef.current !== storedRef.current) saveRef.current(valueRef.current);
    },
    [saveRef],
  );

  return {
    value,
    type: (next) => {
      set(next);
      cancel();
      timer.current = setTimeout(() => {
        timer.current = null;
        written.current = next;
        saveRef.current(next);
      }, TEXT_SAVE_DELAY_MS);
    },
    show: set,
    takePending,
    current: () => valueRef.current,
  };
}
