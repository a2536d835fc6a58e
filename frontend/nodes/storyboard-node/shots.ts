// The storyboard's shot record, as far as shots made from a video analysis fill it.

export interface StoryboardShot {
  id: string;
  scene_index?: number;
  time_range?: string;
  image_url?: string;
  image_urls?: string[];
  description?: string;
  prompt?: string;
  camera?: string;
  tags?: string[];
  status?: "draft" | "generating" | "done" | "error";
  [field: string]: unknown;
}
