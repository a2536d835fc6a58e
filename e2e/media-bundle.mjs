// Builds frontend/media into one ES module with Vite and imports it into a running page, so
// tests and benchmarks can drive the stores in the app's own origin before any screen uses them.
import path from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

/** Every output of one frontend module (path from the repository root) built as an ES module. */
export async function bundleOutputs(entry, fileName) {
  const { build } = await import("vite");
  const result = await build({
    configFile: false,
    logLevel: "warn",
    root: path.join(ROOT, "frontend"),
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      write: false,
      minify: true,
      lib: { entry: path.join(ROOT, entry), formats: ["es"], fileName },
    },
  });
  return (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
}

/** The media modules as one ES module, and the thumbnail worker beside it. */
export async function bundleMedia() {
  const outputs = await bundleOutputs("frontend/media/index.ts", "media");
  const worker = outputs.find((o) => o.fileName.includes("thumbnailWorker"));
  const main = outputs.find((o) => o.type === "chunk" && o.isEntry);
  if (!worker || !main) throw new Error("the media bundle lacks its entry or its worker");
  const workerPath = JSON.stringify(`/${worker.fileName}`);
  if (!main.code.includes(workerPath)) throw new Error("cannot find the worker's address in the bundle");
  // A module imported from a blob URL cannot resolve paths against itself: hand it the
  // worker's own blob URL instead.
  const code = main.code.replaceAll(workerPath, "globalThis.__mediaWorkerUrl");
  return { code, workerCode: typeof worker.source === "string" ? worker.source : new TextDecoder().decode(worker.source) };
}

/** Imports the bundle into the page once; its exports are then `window.__media`. */
export async function injectMedia(app, bundle) {
  const { error } = await app.runAsync(
    `const [code, workerCode] = arguments;
     if (!window.__media) {
       window.__mediaWorkerUrl = URL.createObjectURL(new Blob([workerCode], { type: "text/javascript" }));
       window.__media = await import(URL.createObjectURL(new Blob([code], { type: "text/javascript" })));
     }`,
    bundle.code,
    bundle.workerCode,
  );
  if (error) throw new Error(`cannot import the media bundle: ${error}`);
}

