// A plain prompt field with the editor's properties; the chip-aware editor takes its place.
export interface SeedanceMentionItem {
  type: string;
  url?: string;
  [field: string]: unknown;
}

export interface PromptTagEditorProps {
  nodeId: string;
  value: string;
  onChange(text: string): void;
  onDeleteTag?(name: string): void;
  placeholder?: string;
  isDark?: boolean;
  /** Tooltip of video chips. */
  videoUrl?: string;
  /** Mention items; empty or absent disables mentions. */
  seedanceMaterials?: readonly SeedanceMentionItem[];
}

export function PromptTagEditor({ nodeId, value, onChange, placeholder }: PromptTagEditorProps) {
  return (
    <textarea
      data-node-type="gen-node"
      data-node-id={nodeId}
      className="h-full w-full resize-none bg-transparent p-2 text-xs outline-none"
      value={value}
      placeholder={placeholder}
      onChange={(e) => onChange(e.target.value)}
      onSelect={(e) => e.currentTarget.setAttribute("data-cursor-pos", String(e.currentTarget.selectionStart))}
    />
  );
}
