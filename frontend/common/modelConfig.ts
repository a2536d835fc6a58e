// The record of one model the user can pick. The catalog owns the entries; the type sits low so
// that the editor's body props can name it too.

export interface ModelConfig {
  id: string;
  provider: string;
  modelName: string;
  type: "Chat" | "Image" | "Video" | "Music";
  key: string;
  url: string;
  durations?: string[];
  resolutions?: string[];
  isCustom?: boolean;
}

/** Connection-test status of one model. */
export type ApiStatus = "idle" | "success" | "error";
