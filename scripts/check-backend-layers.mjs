#!/usr/bin/env node
// Fails when a native source includes a header from a higher layer, or from another folder of its
// own layer: folders on one level stay independent of each other, so the includes between folders
// point one way only. The tests may include anything.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

/** Low to high. A file includes headers of its own folder and of lower levels only. */
export const LAYERS = [
  ["shell"], // the webview framework; no product code
  ["core"], // argument reading, managed state records, blocking answers
  ["net", "config"], // outgoing requests, loopback serving; application context, permissions, assets
  ["builtin_proxy", "proxy_server", "local_server", "commands", "tools"], // the servers, the command families, build-time generators
  ["lib"], // start-up, the set-up hook, the close hand-over, the dispatcher
  ["(root)"], // main.cpp
];

const SOURCE = /\.(hpp|cpp)$/;
const EXEMPT = new Set(["tests"]);
const INCLUDE = /^\s*#\s*include\s*"([^"]+)"/;

const rankOf = new Map(LAYERS.flatMap((names, rank) => names.map((name) => [name, rank])));

function listSources(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return listSources(path);
    return SOURCE.test(entry.name) ? [path] : [];
  });
}

/** A file's folder is its first path part under the root; top-level files are "(root)". */
function folderOf(path) {
  const parts = path.split(/[\\/]/);
  return parts.length === 1 ? "(root)" : parts[0];
}

/** The violations of the native tree under `root`, one printable line each. */
export function checkBackendLayers(root) {
  const problems = [];
  for (const file of listSources(root).sort()) {
    const path = relative(root, file).split(sep).join("/");
    const from = folderOf(path);
    if (EXEMPT.has(from)) continue;
    if (!rankOf.has(from)) {
      problems.push(`${path}: folder "${from}" has no layer`);
      continue;
    }
    readFileSync(file, "utf8")
      .split("\n")
      .forEach((line, index) => {
        const match = INCLUDE.exec(line);
        if (!match) return;
        const header = match[1];
        // Includes are written from the backend root; a bare or relative name hides the layer it reaches.
        if (!header.includes("/")) {
          problems.push(`${path}:${index + 1}: includes "${header}" (not written from the backend root)`);
          return;
        }
        const to = folderOf(header);
        if (to === from) return;
        if (!rankOf.has(to)) problems.push(`${path}:${index + 1}: includes "${header}" (folder "${to}" has no layer)`);
        else if (rankOf.get(to) > rankOf.get(from)) problems.push(`${path}:${index + 1}: includes "${header}" (layer ${from} → ${to}, upward)`);
        else if (rankOf.get(to) === rankOf.get(from)) problems.push(`${path}:${index + 1}: includes "${header}" (layer ${from} → ${to}, sideways)`);
      });
  }
  return problems;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), "..", "backend"));
  const problems = checkBackendLayers(root);
  for (const line of problems) console.log(line);
  console.log(problems.length ? `${problems.length} backend layer violation(s)` : "backend layers: no upward or sideways include");
  process.exitCode = problems.length ? 1 : 0;
}
