// A ref that always holds the latest value, for callbacks that must stay stable yet read fresh state.
import { useRef, type MutableRefObject } from "react";

export function useLatest<T>(value: T): MutableRefObject<T> {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}
