// The shell's path plug-in.
import { invoke } from "./bridge";

/** Joins the parts into one normal path; a later absolute part replaces what came before. */
export function join(...paths: string[]): Promise<string> {
  return invoke<string>("plugin:path|join", { paths });
}
