export type { CorvalendixShell, ShellEvent } from "./bridge";
export {
  currentWindowLabel,
  emit,
  errorText,
  invoke,
  isDesktop,
  listen,
  SHELL_UNAVAILABLE,
} from "./bridge";
export { getIdentifier, getName, getShellVersion, getVersion } from "./app";
export { deleteSecret, getSecret, setSecret } from "./credentials";
export { CLOSE_REQUESTED_EVENT, destroyCurrentWindow, onCloseRequested, setWindowTitle } from "./window";
