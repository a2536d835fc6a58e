// The one maker of new nodes, with the per-type naming rule and model defaults.
import { getModelSettingsMemory, getLastUsedModel } from "./modelMemory";
import { getNodeTypeDefinition } from "./nodeTypes";
import type { NodeRecord, NodeSettings } from "./types";

const UNREGISTERED_NAME = "节点";
const UNREGISTERED_SIZE = { w: 260, h: 260 };

export function getNodeTypeName(type: string): string {
  return getNodeTypeDefinition(type)?.name ?? UNREGISTERED_NAME;
}

export function getNodeDefaultSize(type: string): { w: number; h: number } {
  const d = getNodeTypeDefinition(type);
  return d ? { w: d.defaultSize.width, h: d.defaultSize.height } : { ...UNREGISTERED_SIZE };
}

const escapeRegExp = (s: string): string => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** The default name of a new node of `type`, numbered after the existing nodes of that type. */
export function nextDefaultNodeName(type: string, existing: readonly Pick<NodeRecord, "type" | "nodeName">[]): string {
  const base = getNodeTypeName(type);
  const numbered = new RegExp(`^${escapeRegExp(base)}_(\\d+)$`);
  let largest = -1;
  for (const node of existing) {
    if (node.type !== type) continue;
    const m = numbered.exec(node.nodeName ?? "");
    const n = m ? Number(m[1]) : node.nodeName === base ? 0 : -1;
    if (n > largest) largest = n;
  }
  const next = largest + 1;
  return next > 0 ? `${base}_${next}` : base;
}

const isEmpty = (v: unknown): boolean => v === undefined || v === null || v === "";
const isImageFamily = (type: string): boolean => type.includes("image") || type === "storyboard-chart-node";
const isVideoFamily = (type: string): boolean => type.includes("video") || type === "motion-control";

function setIfEmpty(settings: NodeSettings, key: string, value: unknown): void {
  if (isEmpty(settings[key]) && !isEmpty(value)) settings[key] = value;
}

// A run counts its images by `batchSize`; older stored nodes carry `batchCount`, which a run
// still reads, so a node given either keeps it.
function setImageCountIfEmpty(settings: NodeSettings, value: unknown): void {
  if (isEmpty(settings.batchCount)) setIfEmpty(settings, "batchSize", value);
}

function applyModelDefaults(type: string, settings: NodeSettings): void {
  if (isImageFamily(type)) {
    if (isEmpty(settings.model)) settings.model = getLastUsedModel(type) ?? "qwen-image-edit";
    const memory = getModelSettingsMemory(String(settings.model));
    if (memory) {
      setIfEmpty(settings, "ratio", memory.aspectRatio);
      setIfEmpty(settings, "resolution", memory.resolution);
      setImageCountIfEmpty(settings, memory.imageCount);
    } else {
      setIfEmpty(settings, "ratio", "1:1");
      setIfEmpty(settings, "resolution", "1K");
      setImageCountIfEmpty(settings, 1);
    }
  } else if (isVideoFamily(type)) {
    if (isEmpty(settings.model)) settings.model = getLastUsedModel(type) ?? (type === "motion-control" ? "kling-video-v2-6" : "sora-2");
    const memory = getModelSettingsMemory(String(settings.model));
    if (memory) {
      setIfEmpty(settings, "ratio", memory.aspectRatio);
      setIfEmpty(settings, "resolution", memory.videoResolution);
      if (typeof memory.videoDuration === "number") setIfEmpty(settings, "duration", `${memory.videoDuration}s`);
    } else {
      setIfEmpty(settings, "ratio", "16:9");
      setIfEmpty(settings, "resolution", "1080P");
    }
  }
  if (type === "motion-control") {
    setIfEmpty(settings, "klingMotionControlMode", "std");
    setIfEmpty(settings, "klingMotionControlCharacterOrientation", "image");
    if (settings.klingMotionControlWatermarkEnabled == null) settings.klingMotionControlWatermarkEnabled = true;
    setIfEmpty(settings, "klingVideoKeepSound", "yes");
  }
}

export function createNode(
  id: string,
  type: string,
  x = 100,
  y = 100,
  name?: string,
  settings?: NodeSettings,
  existingNodes?: readonly Pick<NodeRecord, "type" | "nodeName">[],
): NodeRecord {
  const size = getNodeDefaultSize(type);
  const nodeName = name ?? (existingNodes ? nextDefaultNodeName(type, existingNodes) : getNodeTypeName(type));
  const nodeSettings: NodeSettings = { ...(settings ?? {}) };
  applyModelDefaults(type, nodeSettings);
  return { id, type, x, y, width: size.w, height: size.h, content: "", prompt: "", settings: nodeSettings, nodeName };
}

/** A name not among `taken`, for pasted copies; a name is always changed, even when free. */
export function nextUniqueNodeName(name: string, taken: readonly string[]): string {
  const trimmed = name.trim();
  if (!trimmed) return "";
  const numberedRe = /^(.*)_(\d+)$/.exec(trimmed);
  if (numberedRe) {
    const stem = numberedRe[1] ?? "";
    const own = new RegExp(`^${escapeRegExp(stem)}_(\\d+)$`);
    let max = Math.max(Number(numberedRe[2]), 0);
    for (const t of taken) {
      const m = own.exec(t);
      if (t === stem) max = Math.max(max, 0);
      else if (m) max = Math.max(max, Number(m[1]));
    }
    return `${stem}_${max + 1}`;
  }
  const trailing = /^(.*?)(\d+)$/.exec(trimmed);
  if (trailing) {
    const stem = trailing[1] ?? "";
    const own = new RegExp(`^${escapeRegExp(stem)}(\\d+)$`);
    let max = Math.max(Number(trailing[2]), 0);
    for (const t of taken) {
      const m = own.exec(t);
      if (m) max = Math.max(max, Number(m[1]));
    }
    return `${stem}${max + 1}`;
  }
  const own = new RegExp(`^${escapeRegExp(trimmed)}_(\\d+)$`);
  let max = -1;
  for (const t of taken) {
    const m = own.exec(t);
    if (t === trimmed) max = Math.max(max, 0);
    else if (m) max = Math.max(max, Number(m[1]));
  }
  return `${trimmed}_${max < 0 ? 1 : max + 1}`;
}
