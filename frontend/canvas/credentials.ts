// The two credentials of the storage table go to the system credential store under their own
// names; nothing here touches browser storage.
import { deleteSecret, getSecret, setSecret } from "../shell";
import type { CredentialName } from "./storageKeys";

export function readCredential(name: CredentialName): Promise<string | null> {
  return getSecret(name);
}

export function writeCredential(name: CredentialName, value: string): Promise<void> {
  return setSecret(name, value);
}

export function removeCredential(name: CredentialName): Promise<boolean> {
  return deleteSecret(name);
}
