// Placeholder until the background-removal service lands: the signature the menu calls.

/** A PNG of the picture's foreground on a transparent ground. */
export async function removeImageBackground(_source: string | Blob): Promise<Blob> {
  throw new Error("智能抠图失败");
}
