// The node-type table: one row per type. Menus, the factory and the quick-connect dial read it;
// node bodies plug in by type id through nodeBodies.tsx.
import type { QuickConnectOption } from "./types";

export interface NodeTypeDefinition {
  type: string;
  name: string;
  width: number;
  height: number;
  /** Types a user may spawn from this node's output; undefined when the type has no entry. */
  quickConnect?: readonly QuickConnectOption[];
}

const q = (type: string, label: string): QuickConnectOption => ({ type, label });

export const NODE_TYPES = [
  { type: "input-image", name: "图片输入", width: 260, height: 260, quickConnect: [q("gen-image", "绘画"), q("gen-video", "视频"), q("storyboard-node", "分镜视表"), q("inpaint-crop", "裁剪局部重绘")] },
  { type: "text-node", name: "文本节点", width: 360, height: 280, quickConnect: [q("gen-image", "绘画"), q("gen-video", "视频"), q("custom-agent", "Agent")] },
  { type: "novel-input", name: "小说输入", width: 400, height: 500, quickConnect: [q("custom-agent", "Agent"), q("text-node", "文本"), q("rh-app", "RH 应用")] },
  { type: "video-input", name: "视频输入", width: 360, height: 420, quickConnect: [q("preview", "预览"), q("rh-app", "RH 应用")] },
  { type: "video-analyze", name: "视频分析", width: 400, height: 500, quickConnect: [q("storyboard-node", "分镜视表"), q("gen-image", "绘画")] },
  { type: "storyboard-node", name: "分镜节点", width: 600, height: 500, quickConnect: [q("gen-image", "绘画"), q("gen-video", "视频")] },
  { type: "gen-image", name: "生成图片", width: 360, height: 340, quickConnect: [] },
  { type: "gen-video", name: "生成视频", width: 360, height: 340, quickConnect: [] },
  { type: "motion-control", name: "动作迁移", width: 320, height: 580, quickConnect: [] },
  { type: "gen-music", name: "生成音乐", width: 350, height: 700, quickConnect: [] },
  { type: "image-compare", name: "图片对比", width: 400, height: 300 },
  { type: "preview", name: "预览节点", width: 440, height: 310, quickConnect: [] },
  { type: "local-save", name: "本地保存", width: 320, height: 380, quickConnect: [] },
  { type: "extract-characters-scenes", name: "提取角色场景", width: 400, height: 500 },
  { type: "character-description", name: "角色描述", width: 400, height: 400 },
  { type: "scene-description", name: "场景描述", width: 400, height: 400 },
  { type: "create-character", name: "创建角色", width: 350, height: 300 },
  { type: "create-scene", name: "创建场景", width: 350, height: 300 },
  { type: "generate-character-video", name: "生成角色视频", width: 400, height: 450 },
  { type: "generate-scene-video", name: "生成场景视频", width: 400, height: 450 },
  { type: "generate-character-image", name: "生成角色图片", width: 400, height: 450 },
  { type: "generate-scene-image", name: "生成场景图片", width: 400, height: 450 },
  { type: "camera-movement", name: "镜头运动", width: 340, height: 480 },
  { type: "professional-camera", name: "专业镜头", width: 320, height: 420 },
  { type: "custom-agent", name: "自定义代理", width: 500, height: 800, quickConnect: [] },
  { type: "canvas-node", name: "画板节点", width: 600, height: 500 },
  { type: "rh-app", name: "RH 应用", width: 340, height: 420, quickConnect: [] },
  { type: "rh-comfy", name: "RH Comfy", width: 340, height: 420, quickConnect: [] },
  { type: "jimeng-super-resolution", name: "智能超清", width: 320, height: 280, quickConnect: [] },
  { type: "table-editor-node", name: "表格编辑器", width: 520, height: 420, quickConnect: [q("storyboard-node", "分镜视表")] },
  { type: "storyboard-chart-node", name: "分镜图表", width: 540, height: 480, quickConnect: [q("preview", "预览")] },
  { type: "doodle-canvas", name: "涂鸦画板", width: 500, height: 300 },
  { type: "inpaint-crop", name: "裁剪局部重绘", width: 340, height: 380, quickConnect: [] },
  { type: "inpaint-stitch", name: "无缝拼回", width: 340, height: 380, quickConnect: [q("preview", "预览"), q("local-save", "保存")] },
] as const satisfies readonly NodeTypeDefinition[];

export type NodeTypeId = (typeof NODE_TYPES)[number]["type"];

const BY_TYPE: ReadonlyMap<string, NodeTypeDefinition> = new Map(NODE_TYPES.map((d) => [d.type, d]));

export function getNodeTypeDefinition(type: string): NodeTypeDefinition | undefined {
  return BY_TYPE.get(type);
}

export function isRegisteredNodeType(type: string): type is NodeTypeId {
  return BY_TYPE.has(type);
}
