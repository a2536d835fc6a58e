// What the test build's page offers the end-to-end suites; the shipped build compiles it away.
import { editorStore } from "./editor/appStore";
import type { EditorStore } from "./editor/store";
import { overrideFor } from "./generation/endpointOverrides";
import { apiConfigStore, type ApiConfigStore } from "./generation/apiConfigStore";
import { buildGenerationRequest } from "./generation/buildGenerationRequest";
import { moderateImages } from "./generation/moderation";
import { apiService } from "./generation/musicService";
import { assemblePrompt } from "./generation/promptAssembly";
import { smartFetch } from "./generation/smartFetch";
import { AudioUploader, encodeWav, VideoUploader } from "./generation/uploads";
import { drawCanvasToImage } from "./media/canvasRender";
import { generateMarkerMask, makeImageSquare } from "./media/markerMask";
import { buildOutpaintComposite, computeOutpaintOffset } from "./media/outpaint";
import { downscaleImageForApi, resolveMediaBlob } from "./media/mediaReferences";
import { runHeaders } from "./generation/runHeaders";
import { shrinkForVeo } from "./generation/families/veoRelay";
import { promptEditorHarness, type PromptEditorHarness } from "./nodes/generation/promptEditorHarness";
import { createGridStitchHarness, type GridStitchHarness } from "./nodes/generation/gridStitchHarness";
import { confirmKlingVideoOn, mountFamilyControls } from "./nodes/generation/controls/testMount";
import { assetStore } from "./media/assetStore";
import { localCacheManager } from "./media/localCacheManager";
import { thumbnailStore } from "./media/thumbnailStore";
import { BACKGROUND_REMOVAL_MODEL, backgroundRemovalPublicPath } from "./media/backgroundRemovalPaths";
import { exportContainer, ExportRun } from "./project/containerExport";
import { chatTarget, postChat } from "./chat/chatRequest";
import { readChatStream, textNodeIncrement } from "./chat/chatStream";
import { createVelmikImport } from "./project/useVelmikCategorizedImport";
import { listPoseFolder } from "./ui/poseLibrary/poseLibrary";
import { scriptWriterBenchHarness, type ScriptWriterBenchHarness } from "./nodes/story/scriptWriter/benchHarness";

export interface CorvalendixTestHooks {
  editor: EditorStore;
  /** The address the page uses for an outside address name. */
  endpoint: (name: string, fallback: string) => string;
  moderateImages: typeof moderateImages;
  smartFetch: typeof smartFetch;
  apiConfig: ApiConfigStore;
  /** Canvas drawing that jsdom cannot do, for the real page. */
  markerMask: { generateMarkerMask: typeof generateMarkerMask; makeImageSquare: typeof makeImageSquare };
  outpaint: { buildOutpaintComposite: typeof buildOutpaintComposite; computeOutpaintOffset: typeof computeOutpaintOffset };
  /** The drawing-board renderer, loaded on demand as the app loads it. */
  canvasRender: { drawCanvasToImage: typeof drawCanvasToImage };
  /** For the generation benchmark: one node's prompt from its sources. */
  assemblePrompt: typeof assemblePrompt;
  /** The request builder, for the families that decode or draw images with the page's own canvas. */
  buildGenerationRequest: typeof buildGenerationRequest;
  mediaReferences: { resolveMediaBlob: typeof resolveMediaBlob; downscaleImageForApi: typeof downscaleImageForApi };
  /** Request building with the page's own canvas, and the engine's headers to send it with. */
  requests: { buildGenerationRequest: typeof buildGenerationRequest; runHeaders: typeof runHeaders; shrinkForVeo: typeof shrinkForVeo };
  /** Audio decoding and video metadata, which jsdom lacks. */
  uploads: { AudioUploader: typeof AudioUploader; encodeWav: typeof encodeWav; VideoUploader: typeof VideoUploader };
  /** The page's music client, for its XMLHttpRequest upload. */
  music: typeof apiService;
  /** The prompt editor mounted alone, for its real-engine table and benchmark. */
  promptEditor: PromptEditorHarness;
  /** The grid stitch dialog mounted alone, its result kept or written into an editor node. */
  gridStitch: GridStitchHarness;
  /** The generation node's family pieces, until its body mounts them. */
  generationControls: { mount: (nodeId: string) => () => void; confirmKlingVideo: (nodeId: string, ...args: Parameters<typeof confirmKlingVideoOn> extends [unknown, string, ...infer R] ? R : never) => Promise<void> };
  /** The page's own media stores, which the project export and import read and fill. */
  media: { assetStore: typeof assetStore; localCacheManager: typeof localCacheManager; thumbnailStore: typeof thumbnailStore };
  /** The project dialog's export and import runs, over the page's editor store. */
  project: { exportContainer: typeof exportContainer; ExportRun: typeof ExportRun; createVelmikImport: typeof createVelmikImport };
  /** The chat reader and request as the text node uses them, for reading a stream alone. */
  chat: { chatTarget: typeof chatTarget; postChat: typeof postChat; readChatStream: typeof readChatStream; textNodeIncrement: typeof textNodeIncrement };
  /** Background removal, loaded on demand as the app loads it; the library itself for comparison. */
  backgroundRemoval: {
    remove: (source: string | Blob) => Promise<Blob>;
    library: () => Promise<typeof import("@imgly/background-removal")>;
    publicPath: () => string;
    model: string;
  };
  /** The reference library's folder listing, for its benchmark against a bare directory read. */
  poseLibrary: { listPoseFolder: typeof listPoseFolder };
  /** One episode script streamed through the script writer, and the same stream into a bare text area. */
  scriptWriter: ScriptWriterBenchHarness;
}

declare global {
  interface Window {
    __corvalendixTest?: CorvalendixTestHooks;
  }
}

export function installTestHooks(): void {
  if (!__CORVALENDIX_TEST_BUILD__) return;
  window.__corvalendixTest = {
    editor: editorStore, endpoint: overrideFor, moderateImages, smartFetch, apiConfig: apiConfigStore,
    markerMask: { generateMarkerMask, makeImageSquare },
    outpaint: { buildOutpaintComposite, computeOutpaintOffset },
    canvasRender: { drawCanvasToImage },
    assemblePrompt,
    buildGenerationRequest,
    mediaReferences: { resolveMediaBlob, downscaleImageForApi },
    requests: { buildGenerationRequest, runHeaders, shrinkForVeo },
    uploads: { AudioUploader, encodeWav, VideoUploader },
    music: apiService,
    promptEditor: promptEditorHarness,
    gridStitch: createGridStitchHarness(editorStore),
    generationControls: {
      mount: (nodeId) => mountFamilyControls(editorStore, nodeId),
      confirmKlingVideo: (nodeId, ...args) => confirmKlingVideoOn(editorStore, nodeId, ...args),
    },
    media: { assetStore, localCacheManager, thumbnailStore },
    project: { exportContainer, ExportRun, createVelmikImport },
    chat: { chatTarget, postChat, readChatStream, textNodeIncrement },
    backgroundRemoval: {
      remove: async (source) => (await import("./media/backgroundRemoval")).removeImageBackground(source),
      library: () => import("@imgly/background-removal"),
      publicPath: backgroundRemovalPublicPath,
      model: BACKGROUND_REMOVAL_MODEL,
    },
    poseLibrary: { listPoseFolder },
    scriptWriter: scriptWriterBenchHarness,
  };
}
