// Scene-by-scene scripts back into scene records.
import type { ScriptScene } from "./types";

// A header is a whole "SCENE n" line, optionally between two rule lines of "━".
const HEADER = /(?:^|\n)(?:[ \t]*━+[ \t]*\n)?[ \t]*scene[ \t]+(\d+)[ \t]*(?:\n|$)(?:[ \t]*━+[ \t]*(?:\n|$))?/gi;
const END_RULE = /═{3,}/;

/** The rest of the first line holding the marker, trimmed; empty without one. */
function markerRest(body: string, marker: string): string {
  const line = body.split("\n").find((l) => l.includes(marker));
  return line ? line.slice(line.indexOf(marker) + marker.length).trim() : "";
}

export function parseScenes(text: string): ScriptScene[] {
  const headers = [...text.matchAll(HEADER)];
  return headers.map((h, i) => {
    const start = h.index + h[0].length;
    let body = text.slice(start, headers[i + 1]?.index ?? text.length);
    const rule = END_RULE.exec(body);
    if (rule) body = body.slice(0, rule.index);
    body = body.trim();
    return {
      sceneNumber: Number(h[1]),
      shotSize: markerRest(body, "【景别】"),
      location: markerRest(body, "【场景】"),
      characters: markerRest(body, "【人物】"),
      content: body,
    };
  });
}
