// Our own small provider marks: a letter badge in the provider's colour, or the banana emoji.
import { THEMED_BRANDS, type LogoBrand, type LogoMark } from "./modelLogos";

const FACES: Readonly<Record<LogoBrand, readonly [text: string, colour: string]>> = {
  banana: ["🍌", ""], openai: ["AI", ""], flux: ["F", ""], zimage: ["Z", ""], midjourney: ["MJ", ""], "mj-video": ["MV", "#6366f1"],
  jimeng: ["即", "#0ea5e9"], qwen: ["Q", "#7c3aed"], bytedance: ["B", "#2563eb"], grok: ["X", ""], gemini: ["G", "#4285f4"],
  minimax: ["M", "#e11d48"], kling: ["K", "#10b981"], vidu: ["V", "#f59e0b"], doubao: ["豆", "#3b82f6"], suno: ["S", ""],
  deepseek: ["D", "#4d6bfe"], claude: ["C", "#d97757"], moonshot: ["K", ""], zhipu: ["智", "#1d4ed8"],
};

export function ModelLogo({ mark, isDark }: { mark: LogoMark; isDark: boolean }) {
  const [text, colour] = FACES[mark.brand];
  if (mark.brand === "banana") {
    return <span title={mark.title} data-model-logo={mark.brand} className="shrink-0 text-[11px] leading-none">{text}</span>;
  }
  // Themed marks are black on light backgrounds and white on dark ones.
  const themed = THEMED_BRANDS.has(mark.brand);
  const background = themed ? (isDark ? "#fafafa" : "#18181b") : colour;
  const foreground = themed && isDark ? "#18181b" : "#ffffff";
  return (
    <span
      title={mark.title}
      data-model-logo={mark.brand}
      className="inline-flex h-3.5 min-w-3.5 shrink-0 items-center justify-center rounded px-0.5 text-[8px] font-bold leading-none"
      style={{ background, color: foreground }}
    >
      {text}
    </span>
  );
}
