// Storage-backed state for the canvas settings. Storage is read once on first render; every
// change is written through at once.
import { useCallback, useEffect, useRef, useState, type SetStateAction } from "react";

function readJson<T>(key: string, fallback: T): T {
  try {
    const text = window.localStorage.getItem(key);
    return text === null || text === "" ? fallback : (JSON.parse(text) as T);
  } catch (e) {
    console.error(`Error reading localStorage key "${key}":`, e);
    return fallback;
  }
}

export function useLocalStorage<T>(key: string, initialValue: T): [T, (value: SetStateAction<T>) => void] {
  const [value, setValue] = useState<T>(() => readJson(key, initialValue));
  const valueRef = useRef(value);
  valueRef.current = value;

  const set = useCallback(
    (next: SetStateAction<T>) => {
      const resolved = typeof next === "function" ? (next as (prev: T) => T)(valueRef.current) : next;
      valueRef.current = resolved;
      try {
        window.localStorage.setItem(key, JSON.stringify(resolved));
      } catch (e) {
        console.error(`Error setting localStorage key "${key}":`, e);
      }
      setValue(resolved);
    },
    [key],
  );

  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      if (e.key !== key || e.newValue === null || e.newValue === "") return;
      try {
        setValue(JSON.parse(e.newValue) as T);
      } catch (err) {
        console.error(`Error parsing localStorage change for key "${key}":`, err);
      }
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [key]);

  return [value, set];
}

export function useLocalStorageBoolean(key: string, initialValue = false): [boolean, (value: SetStateAction<boolean>) => void] {
  const [value, setValue] = useState<boolean>(() => {
    try {
      const text = window.localStorage.getItem(key);
      return text === null ? initialValue : text === "true";
    } catch (e) {
      console.error(`Error reading localStorage key "${key}":`, e);
      return initialValue;
    }
  });
  const valueRef = useRef(value);
  valueRef.current = value;

  const set = useCallback(
    (next: SetStateAction<boolean>) => {
      const resolved = typeof next === "function" ? next(valueRef.current) : next;
      valueRef.current = resolved;
      try {
        window.localStorage.setItem(key, resolved ? "true" : "false");
      } catch (e) {
        console.error(`Error setting localStorage key "${key}":`, e);
      }
      setValue(resolved);
    },
    [key],
  );
  return [value, set];
}
