// What the extraction node asks for and what it lays out: per character and per scene one row of
// description → video → creation nodes to the right of the extraction node.
import { createNode } from "../../canvas/nodeFactory";
import type { ConnectionRecord, NodeRecord } from "../../common/records";
import { cutJsonObject } from "../../chat/chatStream";
import { characterTemplate } from "./descriptionPrompt";
import { uniqueNodeId } from "./storyIds";

export interface ExtractedCharacter {
  id: string;
  name: string;
  role: string;
  description?: string;
}
export interface ExtractedScene {
  id: string;
  name: string;
  description?: string;
}
export interface AnalysisResults {
  characters: ExtractedCharacter[];
  scenes: ExtractedScene[];
}

export const EXTRACTION_TEXT_LIMIT = 5000;
export const EXTRACTION_DEFAULT_MODEL = "gemini-3-pro-preview";

export const EXTRACTION_SYSTEM_PROMPT =
  '你是一个专业的小说分析助手。请分析用户提供的小说文本，提取其中的角色和场景，并以JSON格式返回，格式为：{"characters": [{"id": "char1", "name": "角色名", "role": "主角/配角/反派"}], "scenes": [{"id": "scene1", "name": "场景名"}]}，只返回JSON，不要返回其他内容。';

export function extractionBody(model: string, content: string): Record<string, unknown> {
  return {
    model,
    stream: false,
    messages: [
      { role: "system", content: EXTRACTION_SYSTEM_PROMPT },
      { role: "user", content: `请分析以下小说内容，提取角色和场景：\n\n${content.slice(0, EXTRACTION_TEXT_LIMIT)}` },
    ],
  };
}

const text = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const list = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v) ? v.filter((e): e is Record<string, unknown> => !!e && typeof e === "object" && !Array.isArray(e)) : [];
const withDescription = <T extends object>(entry: T, d: unknown): T => (text(d) ? { ...entry, description: text(d) } : entry);

/** The characters and scenes of an answer: the span from its first "{" to its last "}"; empty lists when that is not JSON. */
export function parseAnalysis(answer: string): AnalysisResults {
  const object = cutJsonObject(answer);
  if (!object) {
    console.error("[ExtractCharactersScenesNode] 无法解析分析结果:", answer.slice(0, 200));
    return { characters: [], scenes: [] };
  }
  return {
    characters: list(object.characters).map((c) => withDescription({ id: text(c.id), name: text(c.name), role: text(c.role) }, c.description)),
    scenes: list(object.scenes).map((s) => withDescription({ id: text(s.id), name: text(s.name) }, s.description)),
  };
}

export const ROW_HEIGHT = 450;
export const COLUMN_STEP = 420;

interface Placed {
  prefix: string;
  type: string;
  width: number;
  height: number;
  settings: Record<string, unknown>;
}

/** The rows of nodes and connections for the results; nothing when there are no rows. */
export function extractionChains(
  source: Pick<NodeRecord, "id" | "x" | "y" | "width">,
  results: AnalysisResults,
  existing: { nodes: readonly NodeRecord[]; connections: readonly ConnectionRecord[] },
  now: number = Date.now(),
): { nodes: NodeRecord[]; connections: ConnectionRecord[] } {
  const x = source.x + source.width + 100;
  const nodes: NodeRecord[] = [];
  const connections: ConnectionRecord[] = [];
  const takenNodes = new Set(existing.nodes.map((n) => n.id));
  const takenConns = new Set(existing.connections.map((c) => c.id));
  const named: Pick<NodeRecord, "type" | "nodeName">[] = [...existing.nodes];
  // The row index takes the place of the milliseconds: prefix + T + "-" + index, "-2"… when taken.
  const idOf = (prefix: string, index: number, taken: Set<string>) => {
    const id = uniqueNodeId(`${prefix}${now}-`, taken, index);
    taken.add(id);
    return id;
  };

  const row = (cells: readonly Placed[], conns: readonly string[], index: number, rowNumber: number) => {
    const y = source.y + rowNumber * ROW_HEIGHT;
    const ids = cells.map((cell, column) => {
      const node = createNode(idOf(cell.prefix, index, takenNodes), cell.type, x + column * COLUMN_STEP, y, undefined, undefined, named);
      named.push(node);
      nodes.push({ ...node, width: cell.width, height: cell.height, content: "", prompt: "", settings: cell.settings });
      return node.id;
    });
    const chain = [source.id, ...ids];
    conns.forEach((prefix, i) => connections.push({ id: idOf(prefix, index, takenConns), from: chain[i]!, to: chain[i + 1]! }));
  };

  const video = { model: "sora-2", duration: "15s", ratio: "16:9" };
  results.characters.forEach((c, j) => {
    const description = { characterId: c.id, characterName: c.name, role: c.role, description: c.description, duration: "15s", style: "none", mode: "video" };
    row(
      [
        { prefix: "node-char-desc-", type: "character-description", width: 400, height: 400, settings: { ...description, prompt: characterTemplate(c.name, c.description) } },
        { prefix: "node-char-video-", type: "generate-character-video", width: 400, height: 450, settings: { ...video } },
        { prefix: "node-char-create-", type: "create-character", width: 350, height: 300, settings: { name: c.name, startSecond: 1, endSecond: 3 } },
      ],
      ["conn-char-", "conn-video-", "conn-create-"],
      j,
      j,
    );
  });
  results.scenes.forEach((s, k) => {
    const description = { sceneId: s.id, sceneName: s.name, description: s.description, duration: "15s", style: "none", mode: "video" };
    row(
      [
        { prefix: "node-scene-desc-", type: "scene-description", width: 400, height: 400, settings: { ...description, prompt: s.description || s.name } },
        { prefix: "node-scene-video-", type: "generate-scene-video", width: 400, height: 450, settings: { ...video } },
        { prefix: "node-scene-create-", type: "create-scene", width: 350, height: 300, settings: { name: s.name, startSecond: 1, endSecond: 3 } },
      ],
      ["conn-scene-", "conn-scene-video-", "conn-scene-create-"],
      k,
      results.characters.length + k,
    );
  });
  return { nodes, connections };
}
