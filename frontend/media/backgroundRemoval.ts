// Background removal in the page, offline: the library, its model and the WebAssembly runtime
// are shipped in the app (the build copies them under bg-removal/) and fetched from our origin.
import { BACKGROUND_REMOVAL_MODEL, backgroundRemovalPublicPath } from "./backgroundRemovalPaths";

type Runtime = typeof import("onnxruntime-web");

// The library sets the runtime's thread count to the core count just before it starts a session.
// Without cross-origin isolation the page has no SharedArrayBuffer and threads cannot work, so the
// count is held at one there: the runtime then never tries them.
function holdSingleThreaded(ort: Runtime): void {
  if (globalThis.crossOriginIsolated) return;
  const wasm = ort.env.wasm;
  const current = Object.getOwnPropertyDescriptor(wasm, "numThreads");
  if (current && !current.configurable) return;
  Object.defineProperty(wasm, "numThreads", {
    configurable: true,
    enumerable: true,
    get: () => 1,
    set: () => undefined,
  });
}

let loaded: Promise<typeof import("@imgly/background-removal")> | null = null;

function loadLibrary(): Promise<typeof import("@imgly/background-removal")> {
  loaded ??= Promise.all([import("@imgly/background-removal"), import("onnxruntime-web")])
    .then(([library, ort]) => {
      holdSingleThreaded(ort);
      return library;
    })
    .catch((error: unknown) => {
      // A failed load (a chunk missing) may succeed on the next try.
      loaded = null;
      throw error;
    });
  return loaded;
}

/** A PNG of the picture's foreground on a transparent ground. */
export async function removeImageBackground(source: string | Blob): Promise<Blob> {
  const { removeBackground } = await loadLibrary();
  // Fetching a data URL decodes it in the page, never off our origin.
  const input = decodableBlob(typeof source === "string" ? await fetchSource(source) : source);
  // "type" names the wanted layer for library versions that read it; this one always gives the
  // foreground and ignores the member.
  const output = { format: "image/png", type: "foreground" } as { format: "image/png" };
  return removeBackground(input, {
    publicPath: backgroundRemovalPublicPath(),
    model: BACKGROUND_REMOVAL_MODEL,
    output,
  });
}

// The library decodes only blobs typed PNG, JPEG, WebP or octet-stream and rejects the rest (a GIF,
// a BMP, a blob without a type); as octet-stream the page's own decoder reads any of them.
const LIBRARY_TYPES = new Set(["image/png", "image/jpeg", "image/webp", "application/octet-stream"]);

function decodableBlob(blob: Blob): Blob {
  return LIBRARY_TYPES.has(blob.type) ? blob : new Blob([blob], { type: "application/octet-stream" });
}

async function fetchSource(url: string): Promise<Blob> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`图片读取失败 (${response.status})`);
  return response.blob();
}
