// "Seedance 角色库": a picture moderated once into a role, and the list of roles with rename,
// delete and the send to the canvas.
import { useEffect, useRef, useState } from "react";
import { Pencil, Send, Trash2, User } from "lucide-react";
import { blobToDataUrl } from "../../../media/blobs";
import { confirmDelete, SidePanel } from "../SidePanel";
import {
  configLine, createSeedanceRole, DEFAULT_ROLE_NAME, localThumbnailOf, newestFirst, readModerationSettings, renamed, statusTag,
  type ModerationSettings, type SeedanceRole,
} from "./seedanceRoles";

export interface SeedanceRolesViewProps {
  isDark: boolean;
  roles: readonly SeedanceRole[];
  onClose(): void;
  onAddRole(role: SeedanceRole): void;
  onDeleteRole(id: string): void;
  onUpdateRole(id: string, patch: Partial<SeedanceRole>): void;
  onSendToCanvas(id: string): void;
}

const NO_SETTINGS: ModerationSettings = { url: "", userId: "", key: "" };

export function SeedanceRolesView({ isDark, roles, onClose, onAddRole, onDeleteRole, onUpdateRole, onSendToCanvas }: SeedanceRolesViewProps) {
  const [picture, setPicture] = useState<string | null>(null);
  const [name, setName] = useState(DEFAULT_ROLE_NAME);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [settings, setSettings] = useState<ModerationSettings>(NO_SETTINGS);
  const [thumbs, setThumbs] = useState<Record<string, string>>({});
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let live = true;
    readModerationSettings().then((s) => live && setSettings(s), (e: unknown) => console.warn("[SeedanceRole] 读取审核配置失败:", e));
    return () => {
      live = false;
    };
  }, [busy]);

  useEffect(() => {
    let live = true;
    Promise.all(roles.map(async (r) => [r.id, await localThumbnailOf(r)] as const)).then(
      (pairs) => live && setThumbs(Object.fromEntries(pairs.filter((p): p is readonly [string, string] => p[1] !== null))),
      () => live && setThumbs({}),
    );
    return () => {
      live = false;
    };
  }, [roles]);

  const pick = (file: File | undefined) => {
    if (!file) return;
    blobToDataUrl(file).then(setPicture, (e: unknown) => {
      console.error("[SeedanceRole] 读取图片失败:", e);
      setError("无法读取该图片");
    });
  };
  const create = async () => {
    if (busy) return;
    setBusy(true);
    setError("");
    try {
      onAddRole(await createSeedanceRole(picture, name));
      setName(DEFAULT_ROLE_NAME);
      setPicture(null);
    } catch (e) {
      console.error("[SeedanceRole] 创建角色失败:", e);
      setError(e instanceof Error && e.message ? e.message : "创建失败");
    } finally {
      setBusy(false);
    }
  };
  const field = isDark ? "border-zinc-700 bg-zinc-800" : "border-zinc-300 bg-white";
  return (
    <SidePanel title="Seedance 角色库" isDark={isDark} onClose={onClose} panelId="seedance-role-library-panel" testId="seedance-role-library">
      <section className={`mb-2 flex flex-col gap-1.5 rounded border p-2 text-xs ${field}`}>
        <div className="font-medium">创建角色（素材审核）</div>
        <div className="flex items-center gap-2">
          <button type="button" title="选择图片" className="h-16 w-16 shrink-0 overflow-hidden rounded border border-dashed" onClick={() => input.current?.click()}>
            {picture ? <img src={picture} alt="" className="h-full w-full object-cover" /> : "选图"}
          </button>
          <input ref={input} data-testid="seedance-role-file" type="file" accept="image/*" hidden onChange={(e) => {
            pick(e.target.files?.[0]);
            e.target.value = "";
          }} />
          <input className={`min-w-0 flex-1 rounded border px-1 py-0.5 ${field}`} placeholder="角色名称" value={name} onChange={(e) => setName(e.target.value)} />
        </div>
        <button type="button" data-testid="seedance-role-create" disabled={busy} className="rounded bg-blue-600 py-1 text-white disabled:opacity-50" onClick={() => void create()}>
          {busy ? "审核中..." : "创建并过审"}
        </button>
        <div className="break-all opacity-60" data-testid="seedance-config-line">
          {`当前配置读取：USER ID / AES KEY 只展示长度（安全） ${configLine(settings)}`}
        </div>
        {error && <div className="break-all text-red-500" data-testid="seedance-role-error">{error}</div>}
      </section>
      {roles.length === 0 ? (
        <p className="py-4 text-center text-xs opacity-60">暂无角色</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {newestFirst(roles).map((r) => (
            <RoleRow key={r.id} role={r} thumb={thumbs[r.id] ?? r.previewImageUrl} field={field} onRename={(n) => onUpdateRole(r.id, { name: n })}
              onDelete={() => void confirmDelete("角色", r.name, () => onDeleteRole(r.id))} onSend={() => onSendToCanvas(r.id)} />
          ))}
        </ul>
      )}
    </SidePanel>
  );
}

function RoleRow({ role, thumb, field, onRename, onDelete, onSend }: {
  role: SeedanceRole; thumb: string; field: string; onRename(name: string): void; onDelete(): void; onSend(): void;
}) {
  const [editing, setEditing] = useState<string | null>(null);
  // Set when the edit ended: a blur that follows Enter or Escape (the field leaving) commits nothing.
  const ended = useRef(false);
  const start = () => {
    ended.current = false;
    setEditing(role.name);
  };
  const finish = (keep: boolean) => {
    if (ended.current || editing === null) return;
    ended.current = true;
    const next = keep ? renamed(editing) : null;
    if (next) onRename(next);
    setEditing(null);
  };
  const tag = statusTag(role.status);
  return (
    <li data-role-id={role.id} className={`flex items-center gap-2 rounded border p-1 text-xs ${field}`}>
      <div className="flex h-14 w-14 shrink-0 items-center justify-center overflow-hidden rounded">
        {thumb ? <img src={thumb} alt={role.name} className="h-full w-full object-cover" /> : <User size={20} className="opacity-40" />}
      </div>
      <div className="min-w-0 flex-1">
        {editing !== null ? (
          <input autoFocus aria-label="角色名称" className={`w-full rounded border px-1 ${field}`} value={editing} onChange={(e) => setEditing(e.target.value)} onBlur={() => finish(true)}
            onKeyDown={(e) => {
              if (e.key === "Enter") finish(true);
              else if (e.key === "Escape") finish(false);
            }} />
        ) : (
          <div className="flex items-center gap-1">
            <span className="truncate">{role.name}</span>
            <span className={`rounded px-1 text-[10px] ${tag === "OK" ? "bg-green-600 text-white" : tag === "错误" ? "bg-red-600 text-white" : "bg-amber-500 text-white"}`}>{tag}</span>
          </div>
        )}
        {role.status === "rejected" && role.errorMessage && <div className="truncate text-red-500">{role.errorMessage}</div>}
      </div>
      <button type="button" title="重命名" aria-label="重命名" onClick={start}><Pencil size={12} /></button>
      {role.status === "approved" && <button type="button" title="发送到画布并可连接到生成节点" aria-label="发送到画布" onClick={onSend}><Send size={12} /></button>}
      <button type="button" title="删除" aria-label="删除" onClick={onDelete}><Trash2 size={12} /></button>
    </li>
  );
}
