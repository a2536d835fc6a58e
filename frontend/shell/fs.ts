// Typed calls of the shell's file-system plug-in. Paths are absolute, or relative to a base
// folder named in `baseDir`; every call rejects with the plug-in's error text.
import { asBytes, invoke } from "./bridge";

export type BaseDirectory =
  | "Document"
  | "Download"
  | "Desktop"
  | "Picture"
  | "Video"
  | "Audio"
  | "Home"
  | "Temp"
  | "AppData"
  | "AppLocalData"
  | "AppCache"
  | "AppLog";

export interface FsOptions {
  baseDir?: BaseDirectory;
}

export interface MkdirOptions extends FsOptions {
  recursive?: boolean;
}

export interface RemoveOptions extends FsOptions {
  recursive?: boolean;
}

export interface WriteOptions extends FsOptions {
  append?: boolean;
  /** Create the file when missing (the plug-in's default is true). */
  create?: boolean;
}

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

const cmd = (name: string): string => `plugin:fs|${name}`;

export function exists(path: string, options?: FsOptions): Promise<boolean> {
  return invoke<boolean>(cmd("exists"), { path, options });
}

export async function mkdir(path: string, options?: MkdirOptions): Promise<void> {
  await invoke<null>(cmd("mkdir"), { path, options });
}

export function readDir(path: string, options?: FsOptions): Promise<DirEntry[]> {
  return invoke<DirEntry[]>(cmd("read_dir"), { path, options });
}

/** The file's bytes; the bridge hands them over as raw bytes (older shells: a list of numbers). */
export async function readFile(path: string, options?: FsOptions): Promise<Uint8Array> {
  const bytes = await invoke<unknown>(cmd("read_file"), { path, options });
  const out = asBytes(bytes);
  if (!out) throw `读取文件失败: 意外的回答类型 (${typeof bytes})`;
  return out;
}

export function readTextFile(path: string, options?: FsOptions): Promise<string> {
  return invoke<string>(cmd("read_text_file"), { path, options });
}

/** Writes bytes; they travel as base64 text, a third of the size of a number list. */
export async function writeFile(path: string, data: Uint8Array, options?: WriteOptions): Promise<void> {
  await invoke<null>(cmd("write_file"), { path, data: bytesToBase64(data), encoding: "base64", options });
}

export async function writeTextFile(path: string, data: string, options?: WriteOptions): Promise<void> {
  await invoke<null>(cmd("write_text_file"), { path, data, options });
}

export async function remove(path: string, options?: RemoveOptions): Promise<void> {
  await invoke<null>(cmd("remove"), { path, options });
}

// String.fromCharCode takes its arguments on the stack: feed it slices.
const CHUNK = 0x8000;

export function bytesToBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += CHUNK) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK) as unknown as number[]));
  }
  return btoa(parts.join(""));
}
