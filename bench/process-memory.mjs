// Peak memory of the app's processes for the benchmarks: WebKit has no performance.memory, so
// the resident peak (VmHWM) of every process of a run is read from /proc.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";

// Processes of this run carry its private HOME.
export function processesOf(home) {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/environ`, "utf8").split("\0").includes(`HOME=${home}`)) continue;
      const name = readFileSync(`/proc/${entry}/comm`, "utf8").trim();
      out.push({ pid: Number(entry), name });
    } catch {
      // gone, or not ours
    }
  }
  return out;
}

/** Starts the peaks anew, so the next reading covers only what follows. */
export function resetPeaks(home) {
  for (const { pid } of processesOf(home)) {
    try {
      writeFileSync(`/proc/${pid}/clear_refs`, "5");
    } catch {
      // not permitted: the peak then counts from the process start
    }
  }
}

/** Peak resident MB by process name (the largest of a name). */
export function peaks(home) {
  const out = {};
  for (const { pid, name } of processesOf(home)) {
    try {
      const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (m) out[name] = Math.max(out[name] ?? 0, Math.round(Number(m[1]) / 1024));
    } catch {
      // gone
    }
  }
  return out;
}
