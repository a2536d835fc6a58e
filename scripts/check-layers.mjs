#!/usr/bin/env node
// Fails when a module of the interface imports from a higher layer, or when modules import each
// other in a cycle. Every import counts, type-only and dynamic ones too: a type pulled from above
// ties the lower layer to the higher one just as firmly.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

/** Low to high; folders on one line share a layer and may import each other. */
export const LAYERS = [["common", "shell"], ["media"], ["canvas"], ["editor"], ["generation", "chat", "project", "eagle"], ["ui"], ["nodes"], ["panels"], ["frame"], ["(root)"]];

const SOURCE = /\.tsx?$/;
const TEST = /(\.test\.tsx?|^test-support.*\.tsx?|^test-.*\.ts|^test-setup\.ts)$/;
const EXTENSIONS = ["", ".ts", ".tsx", "/index.ts", "/index.tsx"];

const rankOf = new Map(LAYERS.flatMap((names, rank) => names.map((name) => [name, rank])));

function listSources(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === "node_modules" ? [] : listSources(path);
    return SOURCE.test(entry.name) ? [path] : [];
  });
}

/** The layer of a path inside the source folder: its first folder, or "(root)" for top-level files. */
function layerOf(root, path) {
  const parts = relative(root, path).split(sep);
  return parts.length === 1 ? "(root)" : parts[0];
}

function resolveImport(from, specifier) {
  const base = resolve(dirname(from), specifier.replace(/\?.*$/, ""));
  for (const ext of EXTENSIONS) {
    const candidate = base + ext;
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

// Tarjan's strongly connected components; every component of more than one module holds a cycle.
function cycles(graph) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  let next = 0;
  const visit = (v) => {
    index.set(v, next);
    low.set(v, next++);
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) !== index.get(v)) return;
    const component = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      component.push(w);
    } while (w !== v);
    if (component.length > 1) found.push(component);
  };
  for (const v of [...graph.keys()].sort()) if (!index.has(v)) visit(v);
  return found.map((component) => pathThrough(graph, new Set(component), component.sort()[0]));
}

// One concrete loop inside a component, from its first module back to it.
function pathThrough(graph, members, start) {
  const previous = new Map([[start, null]]);
  const queue = [start];
  while (queue.length) {
    const v = queue.shift();
    for (const w of graph.get(v) ?? []) {
      if (!members.has(w)) continue;
      if (w === start) {
        const loop = [start];
        for (let at = v; at !== start; at = previous.get(at)) loop.splice(1, 0, at);
        return [...loop, start];
      }
      if (!previous.has(w)) {
        previous.set(w, v);
        queue.push(w);
      }
    }
  }
  return [start, start];
}

/** The violations of the source tree under `root`, one printable line each. */
export function checkLayers(root) {
  const problems = [];
  const graph = new Map();
  const show = (path) => relative(dirname(root), path).split(sep).join("/");
  for (const file of listSources(root).sort()) {
    const name = file.slice(file.lastIndexOf(sep) + 1);
    if (TEST.test(name)) continue;
    const layer = layerOf(root, file);
    if (!rankOf.has(layer)) {
      problems.push(`${show(file)}: folder "${layer}" has no layer`);
      continue;
    }
    const edges = new Set();
    graph.set(file, edges);
    for (const { fileName } of ts.preProcessFile(readFileSync(file, "utf8"), true, true).importedFiles) {
      if (!fileName.startsWith(".")) continue;
      const target = resolveImport(file, fileName);
      const targetPath = target ?? resolve(dirname(file), fileName);
      if (relative(root, targetPath).startsWith("..")) continue;
      if (target && SOURCE.test(target) && !TEST.test(target.slice(target.lastIndexOf(sep) + 1))) edges.add(target);
      const to = layerOf(root, targetPath);
      if ((rankOf.get(to) ?? Infinity) > rankOf.get(layer)) problems.push(`${show(file)}: imports ${fileName} (layer ${layer} → ${to})`);
    }
  }
  for (const loop of cycles(graph)) problems.push(`cycle: ${loop.map(show).join(" → ")}`);
  return problems;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), "..", "frontend"));
  const problems = checkLayers(root);
  for (const line of problems) console.log(line);
  console.log(problems.length ? `${problems.length} layer violation(s)` : "layers: no upward import, no cycle");
  process.exitCode = problems.length ? 1 : 0;
}
