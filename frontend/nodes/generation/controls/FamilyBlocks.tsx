// The family blocks above and below the prompt: frames, Midjourney references, Sora characters
// and the image prompt library.
import { useState } from "react";
import { useEditor } from "../../../editor/context";
import type { PromptTemplate } from "../../../editor/types";
import { isKlingV25TurboModel, isKlingV26Model, isKlingV3Model, isVeoModel, supportsStartEndFrames } from "../../../generation/modelFamilies";
import { FORCED_PRO, isMidjourneyModel, isPromptLibraryModel } from "./barControls";
import { appendCharacter, mentionsCharacter, nextCharacterPage, parseOw, removeCharacter, savePromptLibraryEntry, SORA_PAGE } from "./familyRules";
import { useGenNode, usePortDot } from "./nodeAccess";

type Access = ReturnType<typeof useGenNode>;

function PortDot({ nodeId, port, title, connected }: { nodeId: string; port: string; title: string; connected: boolean }) {
  const handlers = usePortDot(nodeId, port);
  return <span className="gen-port-dot" data-port={port} title={title} data-connected={connected} {...handlers}>●</span>;
}

function FramesPanel({ g, nodeId }: { g: Access; nodeId: string }) {
  const rows = [["veo_start", "首帧", "首帧输入"], ["veo_end", "尾帧", "尾帧输入"]] as const;
  const images = rows.map(([port]) => g.queries.getConnectedImageForInput(nodeId, port));
  const kling = isKlingV25TurboModel(g.modelId) || isKlingV26Model(g.modelId) || isKlingV3Model(g.modelId);
  return (
    <div className="gen-frames-panel">
      {rows.map(([port, label, tip], i) => (
        <div key={port} className="gen-frame-row">
          <PortDot nodeId={nodeId} port={port} title={tip} connected={Boolean(images[i])} />
          <span>{label}</span>
          {images[i] ? <img src={images[i] ?? undefined} alt={label} width={32} height={32} /> : <span>未连接</span>}
        </div>
      ))}
      {kling && images.some(Boolean) && <div className="gen-frames-note">{"⚡ 首尾帧模式下已自动切换到 " + FORCED_PRO + " 模式"}</div>}
    </div>
  );
}

function MidjourneyBlock({ g, nodeId }: { g: Access; nodeId: string }) {
  const ow = typeof g.settings.mjOw === "number" ? g.settings.mjOw : undefined;
  const [text, setText] = useState(ow === undefined ? "" : String(ow));
  return (
    <div className="gen-mj-block">
      <PortDot nodeId={nodeId} port="oref" title="oref输入 - 点击开始连接" connected={Boolean(g.queries.getConnectedImageForInput(nodeId, "oref"))} />
      <span>oref</span>
      <label>
        ow
        <input
          type="text"
          inputMode="numeric"
          placeholder="1-1000"
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            g.patch({ mjOw: parseOw(e.target.value) });
          }}
        />
        {ow !== undefined && ow > 0 && <span className="gen-dot-on">●</span>}
      </label>
      <PortDot nodeId={nodeId} port="sref" title="sref输入 - 点击开始连接" connected={Boolean(g.queries.getConnectedImageForInput(nodeId, "sref"))} />
      <span>sref</span>
    </div>
  );
}

export function FamilyBlocksAboveView({ nodeId }: { nodeId: string }) {
  const g = useGenNode(nodeId);
  if (!g.node) return null;
  const frames = g.type === "gen-video" && (isVeoModel(g.modelId) || supportsStartEndFrames(g.modelId)) && g.settings.veoFramesMode === true;
  const mj = isMidjourneyModel(g.modelId);
  if (!frames && !mj) return null;
  return (
    <>
      {frames && <FramesPanel g={g} nodeId={nodeId} />}
      {mj && <MidjourneyBlock g={g} nodeId={nodeId} />}
    </>
  );
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");

function SoraCharacters({ g }: { g: Access }) {
  const library = useEditor((s) => s.characterLibrary);
  const prompt = g.node?.prompt ?? "";
  const start = typeof g.settings.characterStartIndex === "number" ? g.settings.characterStartIndex : 0;
  const named = library.filter((c) => str(c.name) !== "");
  if (named.length === 0) return null;
  const page = named.slice(start, start + SORA_PAGE);
  const remaining = named.length - start - page.length;
  const setPrompt = (next: string) => g.patchNode({ prompt: next });
  return (
    <div className="gen-sora-characters">
      <div className="gen-sora-row">
        {page.map((c) => {
          const name = str(c.name);
          return (
            <button key={str(c.id) || name} type="button" title={`@${name}`} data-active={mentionsCharacter(prompt, name)} onClick={() => setPrompt(appendCharacter(prompt, name))}>
              {str(c.imageUrl) ? <img src={str(c.imageUrl)} alt={name} width={24} height={24} /> : name}
            </button>
          );
        })}
        {remaining > 0 && (
          <button type="button" title="查看更多角色" onClick={() => g.patch({ characterStartIndex: nextCharacterPage(start, named.length) })}>{`+${remaining}`}</button>
        )}
        {start > 0 && <button type="button" title="返回第一页" onClick={() => g.patch({ characterStartIndex: 0 })}>←</button>}
      </div>
      <div className="gen-sora-chips">
        {named.filter((c) => mentionsCharacter(prompt, str(c.name))).map((c) => (
          <span key={str(c.id) || str(c.name)} className="gen-sora-chip">
            {`@${str(c.name)}`}
            <button type="button" title="移除角色" onClick={() => setPrompt(removeCharacter(prompt, str(c.name)))}>×</button>
          </span>
        ))}
      </div>
    </div>
  );
}

function PromptLibraryBlock({ g }: { g: Access }) {
  const library = useEditor((s) => s.promptLibrary);
  const setLibrary = useEditor((s) => s.setPromptLibrary);
  const form = useEditor((s) => s.promptLibraryForm);
  const setForm = useEditor((s) => s.setPromptLibraryForm);
  const [open, setOpen] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  const manage = g.settings.promptLibraryEditorOpen === true;
  const save = () => {
    const next = savePromptLibraryEntry(library, form, editingId, Date.now());
    if (typeof next === "string") {
      window.alert(next);
      return;
    }
    setLibrary(next);
    setForm({ name: "", prompt: "" });
    setEditingId(null);
  };
  const edit = (e: PromptTemplate) => {
    setForm({ name: e.name, prompt: e.prompt });
    setEditingId(e.id);
  };
  return (
    <div className="gen-prompt-library">
      <button type="button" onClick={() => setOpen(!open)}>常用提示词库</button>
      {open && (
        <>
          <span>{`${library.length} 项`}</span>
          <button type="button" onClick={() => g.patch({ promptLibraryEditorOpen: !manage })}>{manage ? "收起" : "管理"}</button>
          {library.length === 0 ? (
            <div>暂无常用提示词</div>
          ) : (
            library.map((e) => (
              <div key={e.id} className="gen-prompt-entry">
                <span>{`【${e.name}】`}</span>
                <button type="button" onClick={() => g.patchNode({ prompt: e.prompt.trim() })}>应用</button>
                {manage && <button type="button" onClick={() => edit(e)}>编辑</button>}
                {manage && <button type="button" onClick={() => setLibrary(library.filter((x) => x.id !== e.id))}>删除</button>}
              </div>
            ))
          )}
          {manage && (
            <div className="gen-prompt-form">
              <input placeholder="自定义名称（例如：柔光人像）" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
              <textarea placeholder="输入提示词内容..." rows={editingId ? 4 : 2} value={form.prompt} onChange={(e) => setForm({ ...form, prompt: e.target.value })} />
              {editingId ? (
                <>
                  <button type="button" onClick={save}>更新提示词</button>
                  <button type="button" onClick={() => { setEditingId(null); setForm({ name: "", prompt: "" }); }}>取消编辑</button>
                </>
              ) : (
                <button type="button" onClick={save}>添加到常用提示词库</button>
              )}
            </div>
          )}
        </>
      )}
    </div>
  );
}

export function FamilyBlocksBelowView({ nodeId }: { nodeId: string }) {
  const g = useGenNode(nodeId);
  if (!g.node) return null;
  const sora = g.type === "gen-video" && g.modelId.includes("sora");
  const library = isPromptLibraryModel(g.modelId);
  if (!sora && !library) return null;
  return (
    <>
      {sora && <SoraCharacters g={g} />}
      {library && <PromptLibraryBlock g={g} />}
    </>
  );
}
