// The frame's side of the library panels' sends: a Kling subject into a Kling O1 node's subject
// list, a Seedance role onto the canvas as a picture node wired to a video generation node.
import { createNode } from "../canvas/nodeFactory";
import type { CanvasView, ConnectionRecord, NodeRecord } from "../canvas/types";
import type { LibraryEntry } from "../editor/types";
import { KLING_SUBJECT_LIMIT } from "../generation/modelFamilies";

export interface SendTargetInput {
  nodes: readonly NodeRecord[];
  selectedNodeId: string | null;
  selectedNodeIds: ReadonlySet<string>;
}

/** The selected node when it passes `fits`; with no selection the first that does; else null. */
export function sendTarget({ nodes, selectedNodeId, selectedNodeIds }: SendTargetInput, fits: (n: NodeRecord) => boolean): NodeRecord | null {
  const selected = selectedNodeId ?? selectedNodeIds.values().next().value ?? null;
  if (selected !== null) {
    // A selection of another kind is not traded for a node elsewhere.
    const node = nodes.find((n) => n.id === selected);
    return node && fits(node) ? node : null;
  }
  return nodes.find(fits) ?? null;
}

export const isKlingO1Node = (n: NodeRecord): boolean => n.settings?.model === "kling-o1";
export const isVideoGenNode = (n: NodeRecord): boolean => n.type === "gen-video";

interface Toasts {
  success(message: string): void;
  error(message: string): void;
}

export interface KlingSendDeps extends SendTargetInput, Toasts {
  library: readonly LibraryEntry[];
  updateNode(id: string, patch: Partial<NodeRecord>): void;
}

export function sendKlingSubjectToNode(subjectId: string, d: KlingSendDeps): void {
  const target = sendTarget(d, isKlingO1Node);
  if (!target) return d.error("请先选择一个 Kling O1 视频生成节点");
  const current = Array.isArray(target.settings.klingSubjects) ? target.settings.klingSubjects.map(String) : [];
  if (current.includes(subjectId)) return d.error("该主体已添加到节点");
  if (current.length >= KLING_SUBJECT_LIMIT) return d.error(`最多只能添加 ${KLING_SUBJECT_LIMIT} 个主体`);
  d.updateNode(target.id, { settings: { ...target.settings, klingSubjects: [...current, subjectId] } });
  const subject = d.library.find((e) => e.id === subjectId);
  d.success(`已将主体 "${typeof subject?.name === "string" ? subject.name : subjectId}" 添加到节点`);
}

export const ROLE_NODE_SIZE = 280;

/** The top left of a role node centred on the visible canvas; (200, 200) when its size is unknown. */
export function roleNodePosition(view: CanvasView, canvas: { width: number; height: number } | null): { x: number; y: number } {
  if (!canvas || canvas.width <= 0 || canvas.height <= 0) return { x: 200, y: 200 };
  const half = ROLE_NODE_SIZE / 2;
  return { x: (canvas.width / 2 - view.x) / view.zoom - half, y: (canvas.height / 2 - view.y) / view.zoom - half };
}

export interface RolePicture {
  url: string;
  assetId: string | null;
}

export interface SeedanceSendDeps extends SendTargetInput, Toasts {
  roles: readonly LibraryEntry[];
  view: CanvasView;
  canvasSize(): { width: number; height: number } | null;
  /** The cache directory's copy of the asset, else the asset store's; null when neither holds it. */
  storedPicture(assetId: string): Promise<string | null>;
  generateId(): string;
  appendNodes(nodes: readonly NodeRecord[]): void;
  setConnections(update: (cs: ConnectionRecord[]) => ConnectionRecord[]): void;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");

export async function sendSeedanceRoleToCanvas(roleId: string, d: SeedanceSendDeps): Promise<void> {
  const role = d.roles.find((r) => r.id === roleId);
  if (!role) return;
  const preview = str(role.previewImageUrl);
  const assetUrl = str(role.assetUrl);
  if (!preview) return d.error("角色预览图缺失");
  if (!assetUrl) return d.error("角色未通过审核（缺少 Asset://）");
  const target = sendTarget(d, isVideoGenNode);
  const assetId = str(role._assetId);
  const stored = assetId ? await d.storedPicture(assetId).catch(() => null) : null;
  const name = str(role.name);
  const at = roleNodePosition(d.view, d.canvasSize());
  const settings: Record<string, unknown> = { mediaType: "image", seedanceAssetUrl: assetUrl };
  if (stored && assetId) settings._assetId = assetId;
  const node: NodeRecord = {
    ...createNode(d.generateId(), "input-image", at.x, at.y, name, settings),
    width: ROLE_NODE_SIZE,
    height: ROLE_NODE_SIZE,
    content: stored ?? preview,
  };
  d.appendNodes([node]);
  if (target) {
    d.setConnections((cs) => [...cs, { id: d.generateId(), from: node.id, to: target.id, inputType: "default" }]);
    d.success(`已发送角色 "${name}" 到画布并连接到视频节点`);
  } else {
    d.success(`已发送角色 "${name}" 到画布`);
  }
}

export interface LibrarySendFrame extends Toasts {
  nodes(): readonly NodeRecord[];
  selection(): { selectedNodeId: string | null; selectedNodeIds: ReadonlySet<string> };
  view(): CanvasView;
  canvas(): HTMLElement | null;
  storedPicture(assetId: string): Promise<string | null>;
  updateNode(id: string, patch: Partial<NodeRecord>): void;
  appendNodes(nodes: readonly NodeRecord[]): void;
  setConnections(update: (cs: ConnectionRecord[]) => ConnectionRecord[]): void;
  generateId(): string;
}

/** The two sends as the panel context offers them, reading the document when they run. */
export function librarySendActions(f: LibrarySendFrame) {
  const canvasSize = () => {
    const rect = f.canvas()?.getBoundingClientRect();
    return rect ? { width: rect.width, height: rect.height } : null;
  };
  return {
    onSendKlingSubject: (id: string, library: readonly LibraryEntry[]) =>
      sendKlingSubjectToNode(id, { nodes: f.nodes(), ...f.selection(), library, updateNode: f.updateNode, success: f.success, error: f.error }),
    onSendSeedanceRole: (id: string, roles: readonly LibraryEntry[]) => {
      sendSeedanceRoleToCanvas(id, {
        nodes: f.nodes(), ...f.selection(), roles, view: f.view(), canvasSize, storedPicture: f.storedPicture, generateId: f.generateId,
        appendNodes: f.appendNodes, setConnections: f.setConnections, success: f.success, error: f.error,
      }).catch((e: unknown) => {
        console.error("[SeedanceRole] 发送到画布失败:", e);
        f.error("发送到画布失败");
      });
    },
  };
}
