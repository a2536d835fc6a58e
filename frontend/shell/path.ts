// The shell's path plug-in.
import { invoke } from "./bridge";

/** Joins the parts into one normal path; a later absolute part replaces what came before. */
export function join(...paths: string[]): Promise<string> {
  return invoke<string>("plugin:path|join", { paths });
}

/** The absolute path of a base folder, with `path` joined under it when given. */
export function resolveDirectory(directory: string, path?: string): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", path === undefined ? { directory } : { directory, path });
}
