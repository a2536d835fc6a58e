// Secrets (API keys, session ids) live in the desktop's credential store, never in browser storage.
import { invoke } from "./bridge";

const SERVICE = "corvalendix";

/** The stored secret of `account`, or null when none is stored. */
export function getSecret(account: string): Promise<string | null> {
  return invoke<string | null>("plugin:keyring|get", { service: SERVICE, account });
}

export function setSecret(account: string, secret: string): Promise<void> {
  return invoke<void>("plugin:keyring|set", { service: SERVICE, account, secret });
}

/** True when a secret was stored and is now removed. */
export function deleteSecret(account: string): Promise<boolean> {
  return invoke<boolean>("plugin:keyring|delete", { service: SERVICE, account });
}
