// Putting a reference audio or video file on a relay's file endpoint, for providers that fetch
// media by URL. (Outline: the bodies come with the upload work.)

export interface AudioSegment {
  startTime: number;
  endTime: number;
}

/** An http URL, or the file as a data URL when no endpoint takes it. */
export function AudioUploader(file: File, segment: AudioSegment | undefined, apiKey: string, baseUrl: string): Promise<string> {
  return Promise.reject(new Error(`AudioUploader(${file.name}, ${typeof segment}, ${apiKey ? "key" : "none"}, ${baseUrl}) is not built yet`));
}
export function VideoUploader(file: File, apiKey: string, baseUrl: string): Promise<string> {
  return Promise.reject(new Error(`VideoUploader(${file.name}, ${apiKey ? "key" : "none"}, ${baseUrl}) is not built yet`));
}
