// The page's own window: the close request the shell announces, and closing for real.
import { invoke, listen } from "./bridge";

/** The event the shell sends when the user asks to close the window; the window stays open. */
export const CLOSE_REQUESTED_EVENT = "corvalendix://close-requested";

export function onCloseRequested(handler: () => void): Promise<() => void> {
  return listen<Record<string, never>>(CLOSE_REQUESTED_EVENT, () => handler());
}

/** Closes the calling window without another close request; the app ends with its last window. */
export function destroyCurrentWindow(): Promise<void> {
  return invoke<void>("plugin:window|destroy");
}

export function setWindowTitle(title: string): Promise<void> {
  return invoke<void>("plugin:window|set_title", { value: title });
}
