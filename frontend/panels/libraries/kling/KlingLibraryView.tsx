// The Kling subject library: two columns of cards, a details pane and the send to a Kling O1 node.
import { useState } from "react";
import { Image as ImageIcon, Trash2 } from "lucide-react";
import type { LibraryEntry } from "../../../editor/types";
import { subjectsOf, type KlingSubject } from "../../../nodes/generation/controls/dialogs/subjectRecords";
import { confirmDelete, EmptyHint, HeaderButton, SidePanel } from "../SidePanel";

export interface KlingLibraryViewProps {
  isDark: boolean;
  klingSubjectLibrary: readonly LibraryEntry[];
  onClose(): void;
  onCreateSubject(): void;
  onDeleteSubject(id: string): void;
  onSendToNode(id: string): void;
}

export function KlingLibraryView({ isDark, klingSubjectLibrary, onClose, onCreateSubject, onDeleteSubject, onSendToNode }: KlingLibraryViewProps) {
  const subjects = subjectsOf(klingSubjectLibrary);
  const [shownId, setShownId] = useState<string | null>(null);
  const shown = subjects.find((s) => s.id === shownId) ?? null;
  const card = isDark ? "bg-zinc-800 border-zinc-700" : "bg-zinc-50 border-zinc-200";
  return (
    <SidePanel title="可灵主体库" isDark={isDark} onClose={onClose} panelId="kling-subject-library-panel" testId="kling-subject-library" actions={<HeaderButton label="新建主体" onClick={onCreateSubject} isDark={isDark} />}>
      {subjects.length === 0 ? (
        <EmptyHint what="主体" action="新建主体" />
      ) : (
        <div className="grid grid-cols-2 gap-2">
          {subjects.map((s) => (
            <div
              key={s.id}
              data-subject-id={s.id}
              title="点击查看详情"
              className={`group relative cursor-pointer overflow-hidden rounded-lg border ${card} ${s.id === shownId ? "ring-2 ring-blue-500" : ""}`}
              onClick={() => setShownId(s.id)}
            >
              <div className="relative aspect-square w-full">
                {s.mainImage ? <img src={s.mainImage} alt={s.name} className="h-full w-full object-cover" /> : <ImageIcon className="m-auto h-full opacity-40" size={24} />}
                {s.type && <span className="absolute bottom-1 left-1 rounded bg-black/60 px-1 text-[10px] text-white">{s.type}</span>}
              </div>
              <div className="px-1.5 py-1">
                <div className="truncate text-xs">{s.name}</div>
                {s.description && <div className="truncate text-[10px] opacity-60">{s.description}</div>}
              </div>
              <button
                type="button"
                title="删除主体"
                aria-label="删除主体"
                className="absolute right-1 top-1 rounded bg-black/60 p-0.5 text-white opacity-0 group-hover:opacity-100"
                onClick={(e) => {
                  e.stopPropagation();
                  void confirmDelete("主体", s.name, () => onDeleteSubject(s.id));
                }}
              >
                <Trash2 size={12} />
              </button>
            </div>
          ))}
        </div>
      )}
      {shown && <SubjectDetails subject={shown} isDark={isDark} onClose={() => setShownId(null)} onSend={() => {
        onSendToNode(shown.id);
        setShownId(null);
      }} />}
    </SidePanel>
  );
}

function SubjectDetails({ subject, isDark, onClose, onSend }: { subject: KlingSubject; isDark: boolean; onClose(): void; onSend(): void }) {
  return (
    <div data-testid="kling-subject-details" className={`sticky bottom-0 mt-2 space-y-1.5 rounded-lg border p-2 text-xs ${isDark ? "border-zinc-700 bg-zinc-900" : "border-zinc-200 bg-white"}`}>
      <div className="flex items-center">
        <span className="flex-1 font-medium">主体详情</span>
        <button type="button" aria-label="关闭详情" className="opacity-70 hover:opacity-100" onClick={onClose}>×</button>
      </div>
      <div>主图</div>
      {subject.mainImage && <img src={subject.mainImage} alt={subject.name} className="h-24 w-full rounded object-contain" />}
      {subject.auxiliaryImages.length > 0 && (
        <>
          <div>{`辅助图 (${subject.auxiliaryImages.length})`}</div>
          <div className="grid grid-cols-3 gap-1">
            {subject.auxiliaryImages.map((u, i) => <img key={i} src={u} alt="" className="h-16 w-full rounded object-cover" />)}
          </div>
        </>
      )}
      <div>名称</div>
      <div className="opacity-80">{subject.name}</div>
      <div>类型</div>
      <div className="opacity-80">{subject.type}</div>
      {subject.description && (
        <>
          <div>描述</div>
          <div className="opacity-80">{subject.description}</div>
        </>
      )}
      <button type="button" className="w-full rounded bg-blue-600 py-1 text-white hover:bg-blue-500" onClick={onSend}>发送到 Kling O1 节点</button>
    </div>
  );
}
