import { invoke } from "./bridge";

export const getName = (): Promise<string> => invoke<string>("plugin:app|name");
export const getVersion = (): Promise<string> => invoke<string>("plugin:app|version");
export const getIdentifier = (): Promise<string> => invoke<string>("plugin:app|identifier");
export const getShellVersion = (): Promise<string> => invoke<string>("plugin:app|shell_version");
