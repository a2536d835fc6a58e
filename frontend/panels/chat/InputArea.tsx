// The input area: its height grip, the waiting attachments, the two file buttons, the text box
// (Enter makes a line break; only the button sends) and the send / stop button.
import { useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { FileText, ImagePlus, Loader2, Paperclip, Play, Send, Square, X } from "lucide-react";
import { addPickedFiles, MAX_CHAT_FILES, MAX_INPUT_CHARS, type PendingAttachment } from "./attachments";
import type { ChatPanelProps } from "./panelProps";

export const INPUT_HEIGHT_MIN = 60;
export const INPUT_HEIGHT_MAX = 300;
export const INPUT_HEIGHT_START = 80;
const MEDIA_ACCEPT = "image/*,.jpg,.jpeg,.png,.gif,.webp,.bmp,.svg,video/*,.mp4,.webm,.mov,.avi,.mkv,.flv,.ogg";
const TEXT_ACCEPT =
  ".txt,.md,.json,.csv,.xml,.html,.css,.js,.ts,.jsx,.tsx,.py,.java,.c,.cpp,.h,.hpp,.yaml,.yml,.toml,.ini,.log,.sql,.sh,.bat,text/*,application/json,application/xml";

type Props = Pick<ChatPanelProps, "chatInput" | "chatFiles" | "isChatSending" | "onSetChatInput" | "onSetChatFiles" | "onSendChatMessage" | "onStopChatMessage" | "isDark">;

export const clampInputHeight = (h: number) => Math.min(INPUT_HEIGHT_MAX, Math.max(INPUT_HEIGHT_MIN, h));

export function InputArea(p: Props) {
  const [height, setHeight] = useState(INPUT_HEIGHT_START);
  const mediaInput = useRef<HTMLInputElement>(null);
  const textInput = useRef<HTMLInputElement>(null);
  const filesRef = useRef(p.chatFiles);
  filesRef.current = p.chatFiles;

  const startResize = (e: ReactMouseEvent) => {
    e.preventDefault();
    const startY = e.clientY;
    const start = height;
    const onMove = (m: MouseEvent) => setHeight(clampInputHeight(start + (startY - m.clientY)));
    const onUp = () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
  };

  const pick = (kind: "media" | "text") => async (e: React.ChangeEvent<HTMLInputElement>) => {
    const files = Array.from(e.target.files ?? []);
    e.target.value = "";
    if (!files.length) return;
    await addPickedFiles(files, kind, {
      waiting: () => filesRef.current.length,
      add: (a) => {
        // The list the next file sees includes this one before the next render.
        filesRef.current = [...filesRef.current, a];
        p.onSetChatFiles((cur) => (cur.length >= MAX_CHAT_FILES ? cur : [...cur, a]));
      },
      alert: (m) => window.alert(m),
    });
  };

  const canSend = (p.chatInput.trim() !== "" || p.chatFiles.length > 0) && !p.isChatSending;
  const remove = (i: number) => p.onSetChatFiles((cur) => cur.filter((_, j) => j !== i));
  const skin = p.isDark ? "bg-zinc-800 border-zinc-700" : "bg-white border-zinc-300";
  let media = 0;
  return (
    <div className="relative shrink-0 border-t border-inherit px-2 pb-2 pt-1" style={{ height: height + (p.chatFiles.length ? 76 : 0) }} data-testid="chat-input-area">
      <div title="拖拽调整输入框高度" className="absolute left-0 right-0 top-0 h-1.5 cursor-ns-resize" onMouseDown={startResize} />
      {p.chatFiles.length > 0 && (
        <div className="mb-1 flex gap-1 overflow-x-auto" data-testid="chat-pending-files">
          {(p.chatFiles as PendingAttachment[]).map((f, i) => {
            const visual = f.isImage || f.isVideo;
            const n = visual ? ++media : 0;
            const tip = f.isText ? `${f.name}\n${f.content.slice(0, 100)}...` : f.name;
            return (
              <div key={i} title={tip} data-pending-file={f.name} className="relative h-16 w-16 shrink-0 overflow-hidden rounded border border-zinc-500/40">
                {f.isImage && <img src={f.preview ?? f.content} alt={f.name} className="h-full w-full object-cover" />}
                {f.isVideo && (
                  <>
                    <video src={f.content} muted className="h-full w-full object-cover" />
                    <Play size={14} className="absolute inset-0 m-auto text-white" />
                  </>
                )}
                {!visual && (
                  <span className="flex h-full w-full flex-col items-center justify-center gap-0.5 p-0.5 text-center text-[9px]">
                    {f.isText ? <FileText size={14} /> : <Paperclip size={14} />}
                    <span className="w-full truncate">{f.name}</span>
                    {f.isText && f.fileExt && <span className="opacity-60">.{f.fileExt}</span>}
                  </span>
                )}
                {visual && <span className="absolute left-0.5 top-0.5 flex h-4 w-4 items-center justify-center rounded-full bg-blue-600 text-[9px] text-white">{n}</span>}
                <button type="button" title="移除" className="absolute right-0 top-0 rounded-bl bg-black/60 p-0.5 text-white" onClick={() => remove(i)}><X size={10} /></button>
              </div>
            );
          })}
        </div>
      )}
      <div className="flex items-end gap-1">
        <div className="flex flex-col gap-1">
          <button type="button" title="上传图片/视频 (最多10张)" className="rounded p-1 opacity-70 hover:opacity-100" onClick={() => mediaInput.current?.click()}><ImagePlus size={16} /></button>
          <button type="button" title="上传文本文件 (txt, md, json, csv等，最多10个)" className="rounded p-1 opacity-70 hover:opacity-100" onClick={() => textInput.current?.click()}><FileText size={16} /></button>
        </div>
        <input ref={mediaInput} data-testid="chat-media-input" type="file" multiple hidden accept={MEDIA_ACCEPT} onChange={(e) => void pick("media")(e)} />
        <input ref={textInput} data-testid="chat-text-input" type="file" multiple hidden accept={TEXT_ACCEPT} onChange={(e) => void pick("text")(e)} />
        <textarea
          data-testid="chat-input"
          className={`min-w-0 flex-1 resize-none rounded border px-2 py-1 text-sm outline-none ${skin}`}
          style={{ height: Math.max(32, height - 48) }}
          placeholder="输入消息，按 Enter 换行，点击发送按钮发送"
          maxLength={MAX_INPUT_CHARS}
          value={p.chatInput}
          onChange={(e) => p.onSetChatInput(e.target.value.slice(0, MAX_INPUT_CHARS))}
        />
        {p.isChatSending && p.onStopChatMessage ? (
          <button type="button" title="停止" data-testid="chat-stop" className="rounded bg-red-600 p-2 text-white" onClick={p.onStopChatMessage}>
            <span className="relative block">
              <Loader2 size={16} className="animate-spin" />
              <Square size={8} className="absolute inset-0 m-auto" fill="currentColor" />
            </span>
          </button>
        ) : (
          <button type="button" title="发送" data-testid="chat-send" disabled={!canSend} className="rounded bg-blue-600 p-2 text-white disabled:opacity-40" onClick={() => void p.onSendChatMessage(p.chatInput)}>
            {p.isChatSending ? <Loader2 size={16} className="animate-spin" /> : <Send size={16} />}
          </button>
        )}
      </div>
    </div>
  );
}
