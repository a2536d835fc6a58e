// Listing a reference folder of 2,000 pictures with the library (names, titles, categories, full
// paths) against a bare directory read of the same folder, in the same page of the test build.
// Run by hand:
//   xvfb-run -a node bench/pose_library_bench.mjs
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { startApp, TEST_BINARY } from "../e2e/harness.mjs";

const FILES = Number(process.env.FILES || 2000);
const RUNS = Number(process.env.RUNS || 15);

const app = await startApp({ name: "pose-library-bench", binary: TEST_BINARY });
try {
  const folder = path.join(app.dirs.home, "Documents", "poses");
  mkdirSync(folder, { recursive: true });
  const exts = ["png", "jpg", "JPG", "webp"];
  for (let i = 0; i < FILES; i++) writeFileSync(path.join(folder, `pose-${i}.${exts[i % exts.length]}`), "x");
  await app.driver.manage().setTimeouts({ script: 300_000 });
  const { value, error } = await app.runAsync(
    `const [folder, runs] = arguments;
     const shell = window.__CORVALENDIX__;
     const list = window.__corvalendixTest.poseLibrary.listPoseFolder;
     const bare = () => shell.invoke("plugin:fs|read_dir", { path: folder });
     const median = async (f) => {
       const t = [];
       for (let i = 0; i < runs; i++) { const s = performance.now(); await f(); t.push(performance.now() - s); }
       t.sort((a, b) => a - b);
       return t[t.length >> 1];
     };
     await bare(); await list(folder);
     // Interleaved so a busy machine weighs on both alike.
     const readDirMs = [], listMs = [];
     for (let round = 0; round < 3; round++) { readDirMs.push(await median(bare)); listMs.push(await median(() => list(folder))); }
     return { readDirMs: Math.min(...readDirMs), listMs: Math.min(...listMs), items: (await list(folder)).length };`,
    folder,
    RUNS,
  );
  if (error) throw new Error(error);
  console.log(`${FILES} pictures: readDir alone ${value.readDirMs.toFixed(2)} ms; library listing ${value.listMs.toFixed(2)} ms (${value.items} items)`);
  console.log(`  ratio ${(value.listMs / value.readDirMs).toFixed(2)} (goal 1.5 at most)`);
} finally {
  await app.stop();
}
