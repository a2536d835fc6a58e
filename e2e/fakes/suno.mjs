// Scripted Suno answers beyond generation: continuation, timing, the upload chain with its storage
// target and status, clip initialisation, and a chat reply that writes lyrics. All on the relay.

/** The storage target a signature points at, on the relay family of the scope. */
export const STORAGE_PATH = "/storage/audio-upload";

/** @param {import("./providers.mjs").FakeScope} scope */
export async function scriptSunoExtras(scope, {
  taskId = "ext-task-1",
  uploadId = "up-1",
  clipId = "uploaded-clip-1",
  statuses = [{ status: "processing" }, { status: "complete" }],
  timing = { aligned_words: [{ word: "la", start_s: 0.5, end_s: 0.9 }] },
  lyrics = "[Verse 1]\nfake lyrics",
} = {}) {
  const relay = scope.endpoints.DEFAULT_BASE_URL;
  const script = (method, path, answers) => scope.script({ family: "relay", method, path, answers });
  await script("POST", "/suno/submit/music", [{ json: { code: "success", data: taskId } }]);
  await script("GET", "/suno/act/timing/:id", [{ json: timing }]);
  await script("POST", "/suno/uploads/audio", [{ json: { id: uploadId, url: `${relay}${STORAGE_PATH}`, fields: { key: `uploads/${uploadId}.mp3`, policy: "p" } } }]);
  await script("POST", STORAGE_PATH, [{ status: 204 }]);
  await script("POST", "/suno/uploads/audio/:id/upload-finish", [{ json: {} }]);
  await script("GET", "/suno/uploads/audio/:id", statuses.map((json) => ({ json })));
  await script("POST", "/suno/uploads/audio/:id/initialize-clip", [{ json: { clip_id: clipId } }]);
  await script("POST", "/v1/chat/completions", [{ json: { choices: [{ message: { role: "assistant", content: lyrics } }] } }]);
}
