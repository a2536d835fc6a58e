// The Seedance 2.0 material list: linked materials follow the canvas links; uploaded ones keep
// their bytes in the asset store, so a reload re-makes their object URLs from there.
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { useStore } from "zustand";
import { useEditorStore } from "../../../editor/context";
import { nodeLookup } from "../../../editor/useNode";
import { isSeedance2Model } from "../../../generation/modelFamilies";
import { recoverDeadBlobUrl, useLazyContent } from "../../../media";
import { saveStoredFile } from "../../../media/storedFile";
import { useGenNode } from "./nodeAccess";
import {
  KIND_MARKS, LINKED_PREFIX, linkedMaterials, MATERIAL_ACCEPT, materialTooltip, MAX_MATERIALS, storedMaterials, syncedMaterials, uploadedMaterial,
  type SeedanceMaterial,
} from "./seedanceMaterials";

export function showsSeedanceMaterials(type: string, modelId: string): boolean {
  return type === "gen-video" && isSeedance2Model(modelId);
}

// Object URLs made by this page: any other blob: URL of a material is from an earlier page and dead.
const liveUrls = new Set<string>();

function makeUrl(file: Blob): string {
  const url = URL.createObjectURL(file);
  liveUrls.add(url);
  return url;
}

function revoke(url: string) {
  if (!url.startsWith("blob:")) return;
  liveUrls.delete(url);
  URL.revokeObjectURL(url);
}

/** Keeps the stored list in step with the links and revives uploaded materials after a reload. */
export function useSeedanceMaterialSync(nodeId: string, enabled: boolean) {
  const store = useEditorStore();
  // A text key: the node re-renders only when its linked materials change, not on every edit.
  const linkedKey = useStore(store, (s) => (enabled ? JSON.stringify(linkedMaterials(nodeId, s.nodes, s.connections)) : ""));
  const stored = useStore(store, (s) => nodeLookup(s.nodes).get(nodeId)?.settings.seedanceMaterials);
  useEffect(() => {
    if (!enabled || linkedKey === "") return;
    const next = syncedMaterials(storedMaterials({ seedanceMaterials: stored }), JSON.parse(linkedKey) as SeedanceMaterial[]);
    if (next) store.getState().updateNodeSettings(nodeId, { seedanceMaterials: next });
  }, [enabled, nodeId, linkedKey, stored, store]);

  const dead = storedMaterials({ seedanceMaterials: stored }).filter((m) => !m.id.startsWith(LINKED_PREFIX) && m.url.startsWith("blob:") && !liveUrls.has(m.url) && m.assetId);
  const deadKey = dead.map((m) => m.id).join(",");
  useEffect(() => {
    if (!enabled || deadKey === "") return;
    let live = true;
    const current = () => storedMaterials(store.getState().nodes.find((n) => n.id === nodeId)?.settings ?? {});
    void Promise.all(
      current()
        .filter((m) => deadKey.split(",").includes(m.id))
        .map(async (m) => [m.id, await recoverDeadBlobUrl(m.url, [m.assetId ?? ""])] as const),
    ).then((found) => {
      if (!live) return;
      const urls = new Map(found.filter((f): f is readonly [string, string] => f[1] !== null));
      for (const [id, url] of found) if (url === null) console.warn("[Seedance] 素材已不在缓存中:", id);
      if (urls.size === 0) return;
      for (const url of urls.values()) liveUrls.add(url);
      store.getState().updateNodeSettings(nodeId, { seedanceMaterials: current().map((m) => (urls.has(m.id) ? { ...m, url: urls.get(m.id)! } : m)) });
    });
    return () => {
      live = false;
    };
  }, [enabled, deadKey, nodeId, store]);
}

function insertAtCaret(nodeId: string, prompt: string, text: string): string {
  const editor = document.querySelector<HTMLElement>(`[data-node-type="gen-node"][data-node-id="${CSS.escape(nodeId)}"]`);
  if (!prompt) return text;
  const pos = Number(editor?.dataset.cursorPos);
  const at = Number.isInteger(pos) && pos >= 0 && pos <= prompt.length ? pos : prompt.length;
  return prompt.slice(0, at) + text + prompt.slice(at);
}

function MaterialItem({ m, k, onInsert, onRemove, onReplace }: { m: SeedanceMaterial; k: number; onInsert(): void; onRemove?(): void; onReplace?(): void }) {
  const { content } = useLazyContent(m.type === "image" ? m.url : null, { useThumbnail: true });
  const [menu, setMenu] = useState(false);
  return (
    <div
      className="seedance-material"
      data-material-id={m.id}
      title={materialTooltip(m, k)}
      onContextMenu={(e) => {
        if (!onReplace) return;
        e.preventDefault();
        setMenu(true);
      }}
    >
      <button type="button" title={`插入 @${k}（${m.name}）`} onClick={onInsert}>
        {`@${k}${KIND_MARKS[m.type]}`}
      </button>
      {m.type === "image" && content ? <img src={content} alt={m.name} width={32} height={32} /> : m.type === "video" ? <video src={m.url} muted width={32} height={32} /> : null}
      <span className="seedance-material-name">{m.name}</span>
      {onRemove && <button type="button" onClick={onRemove}>移除</button>}
      {menu && onReplace && (
        <div role="menu" onMouseLeave={() => setMenu(false)}>
          <button type="button" role="menuitem" onClick={() => { setMenu(false); onReplace(); }}>替换素材</button>
        </div>
      )}
    </div>
  );
}

export function SeedanceMaterialsView({ nodeId }: { nodeId: string }) {
  const g = useGenNode(nodeId);
  const enabled = showsSeedanceMaterials(g.type, g.modelId);
  useSeedanceMaterialSync(nodeId, enabled);
  const input = useRef<HTMLInputElement>(null);
  const replacing = useRef<string | null>(null);
  if (!g.node || !enabled) return null;
  const materials = storedMaterials(g.settings);
  const current = () => storedMaterials(g.currentNode()?.settings ?? {});
  const choose = (replaceId: string | null) => {
    replacing.current = replaceId;
    input.current?.click();
  };
  const onFile = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    const replaceId = replacing.current;
    replacing.current = null;
    saveStoredFile(file).then(
      (record) => {
        const made = uploadedMaterial(file, makeUrl(file), record.assetId, Date.now());
        const list = current();
        const old = replaceId ? list.find((m) => m.id === replaceId) : undefined;
        if (old) revoke(old.url);
        const next = old ? list.map((m) => (m.id === replaceId ? made : m)) : [...list, made];
        g.patch({ seedanceMaterials: next });
      },
      (e: unknown) => {
        console.error("[Seedance] 素材保存失败:", e);
        window.alert(e instanceof Error ? e.message : String(e));
      },
    );
  };
  const remove = (m: SeedanceMaterial) => {
    revoke(m.url);
    g.patch({ seedanceMaterials: current().filter((x) => x.id !== m.id) });
  };
  return (
    <div className="seedance-materials" data-node-id={nodeId}>
      {materials.map((m, i) => {
        const uploaded = !m.id.startsWith(LINKED_PREFIX);
        return (
          <MaterialItem
            key={m.id}
            m={m}
            k={i + 1}
            onInsert={() => g.patchNode({ prompt: insertAtCaret(nodeId, g.currentNode()?.prompt ?? "", `@${i + 1}`) })}
            {...(uploaded ? { onRemove: () => remove(m), onReplace: () => choose(m.id) } : {})}
          />
        );
      })}
      {materials.length < MAX_MATERIALS && <button type="button" onClick={() => choose(null)}>添加素材</button>}
      <input ref={input} type="file" hidden accept={MATERIAL_ACCEPT} onChange={onFile} data-testid="seedance-material-input" />
    </div>
  );
}
