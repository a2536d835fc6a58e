// The storage dialog's asset archive: COUNT assets of SIZE_MB each (distinct bytes, as media
// are) put into one ZIP by buildAssetZip (read one record at a time, stored, not deflated),
// against bare JSZip building the same archive from the same blobs in the same run (goal: at
// most 1.2x), with the resident peak of each side measured in a process of its own.
// Run by hand: node bench/asset_zip_bench.mjs   (COUNT, SIZE_MB, ROUNDS change the run)
// Exits non-zero only when the run itself fails; a missed goal is printed.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const COUNT = Number(process.env.COUNT || 200);
const SIZE_MB = Number(process.env.SIZE_MB || 2);
const ROUNDS = Number(process.env.ROUNDS || 3);
const GOAL = 1.2;
const SELF = fileURLToPath(import.meta.url);
const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];

function assets() {
  const size = SIZE_MB * 1024 * 1024;
  return Array.from({ length: COUNT }, (_, i) => {
    const bytes = new Uint8Array(size);
    let s = i * 2654435761 + 1;
    for (let k = 0; k < size; k += 4) {
      s = (s * 1103515245 + 12345) >>> 0;
      bytes[k] = s >>> 24;
      bytes[k + 1] = s >>> 16;
      bytes[k + 2] = s >>> 8;
      bytes[k + 3] = s;
    }
    return { id: `asset_${i}`, blob: new Blob([bytes], { type: i % 2 ? "image/png" : "video/mp4" }), mimeType: i % 2 ? "image/png" : "video/mp4" };
  });
}

// One side in this process: its time and the resident peak above the start.
async function child(side, modulePath) {
  const { buildAssetZip } = await import(modulePath);
  const { default: JSZip } = await import("jszip");
  const list = assets();
  const byId = new Map(list.map((a) => [a.id, a]));
  let peak = process.memoryUsage().rss;
  const base = peak;
  const sampler = setInterval(() => (peak = Math.max(peak, process.memoryUsage().rss)), 10);
  const times = [];
  for (let r = 0; r < ROUNDS; r++) {
    const t0 = performance.now();
    let size;
    if (side === "ours") {
      size = (await buildAssetZip(list.map((a) => a.id), async (id) => byId.get(id))).blob.size;
    } else {
      const zip = new JSZip();
      for (const a of list) zip.file(`${a.id}.${a.mimeType.split("/")[1]}`, a.blob, { binary: true, compression: "STORE" });
      size = (await zip.generateAsync({ type: "blob", compression: "STORE" })).size;
    }
    times.push(performance.now() - t0);
    if (size < COUNT * SIZE_MB * 1024 * 1024) throw new Error(`archive of ${size} bytes is too small`);
    peak = Math.max(peak, process.memoryUsage().rss);
  }
  clearInterval(sampler);
  process.stdout.write(JSON.stringify({ ms: median(times), peakMb: (peak - base) / 1024 / 1024 }));
}

if (process.argv[2]) {
  await child(process.argv[2], process.argv[3]);
} else {
  const { bundleOutputs } = await import("../e2e/media-bundle.mjs");
  const dir = mkdtempSync(path.join(tmpdir(), "asset-zip-bench-"));
  try {
    const code = (await bundleOutputs("frontend/panels/storage/assetZip.ts", "zip")).find((o) => o.type === "chunk" && o.isEntry)?.code;
    if (!code) throw new Error("the archive bundle lacks its entry");
    const modulePath = path.join(dir, "zip.mjs");
    writeFileSync(modulePath, code);
    const run = (side) => JSON.parse(execFileSync(process.execPath, ["--max-old-space-size=8192", SELF, side, modulePath], { maxBuffer: 1 << 20, stdio: ["ignore", "pipe", "inherit"] }).toString());
    const bare = run("bare");
    const ours = run("ours");
    const r = ours.ms / bare.ms;
    console.log(`archive of ${COUNT} x ${SIZE_MB} MB: ours ${ours.ms.toFixed(0)} ms, bare JSZip ${bare.ms.toFixed(0)} ms, ratio ${r.toFixed(2)} (goal <= ${GOAL})${r > GOAL ? "  MISSED" : ""}`);
    console.log(`resident peak above start: ours ${ours.peakMb.toFixed(0)} MB, bare JSZip ${bare.peakMb.toFixed(0)} MB`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
