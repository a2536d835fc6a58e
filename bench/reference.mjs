// Runs bench/bridge_reference (the bare WebKitGTK page) and answers its medians, so that every
// bridge figure is divided by the platform's own speed measured in the same run.
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
// BRIDGE_REFERENCE names another build of it; the default is the bench build's.
const BINARY = process.env.BRIDGE_REFERENCE || path.join(ROOT, "build", "bench", "bridge_reference");

/** {smallRoundTripMs, largeReplyMs, largeSchemeTextMs, bytesSchemeMs}; sizes by the same variables. */
export async function measureReference(sizes) {
  if (!existsSync(BINARY)) throw new Error(`${BINARY} is missing: build with -DCORVALENDIX_BENCH=ON (scripts/bench.sh)`);
  const env = { ...process.env, NO_AT_BRIDGE: "1" };
  for (const [name, value] of Object.entries(sizes)) env[name] = String(value);
  const { stdout } = await promisify(execFile)(BINARY, [], { env, timeout: 900_000, maxBuffer: 1 << 20 });
  return JSON.parse(stdout.trim().split("\n").pop());
}

export const ratio = (ours, reference) => (ours / reference).toFixed(2);

/** The figures of runs before and after ours, averaged: the shared machine's load drifts. */
export function meanOf(...runs) {
  const out = {};
  for (const key of Object.keys(runs[0])) out[key] = runs.reduce((sum, r) => sum + r[key], 0) / runs.length;
  return out;
}
