// Which of the node's tools is open. Opening one closes those it would overlap with; the colour
// panel is left open by the others on purpose (a grade can be judged while marking).

export type Tool = "multiAngle" | "marker" | "crop" | "eraser" | "relight" | "colour" | "textEditor";

export type ToolState = Readonly<Record<Tool, boolean>>;

export const NO_TOOLS: ToolState = {
  multiAngle: false, marker: false, crop: false, eraser: false, relight: false, colour: false, textEditor: false,
};

export const CLOSED_BY: Readonly<Record<Tool, readonly Tool[]>> = {
  multiAngle: ["relight", "marker", "textEditor", "eraser"],
  marker: ["multiAngle", "relight", "textEditor", "eraser"],
  crop: ["multiAngle", "relight", "marker", "textEditor", "eraser"],
  eraser: ["multiAngle", "relight", "marker", "textEditor", "crop"],
  relight: ["multiAngle", "marker", "textEditor", "eraser"],
  colour: ["multiAngle", "relight", "marker", "textEditor", "eraser"],
  textEditor: ["multiAngle", "relight", "marker", "eraser"],
};

export type ToolAction = { kind: "open" | "close" | "toggle"; tool: Tool } | { kind: "closeAll" };

export function toolReducer(state: ToolState, action: ToolAction): ToolState {
  if (action.kind === "closeAll") return NO_TOOLS;
  const open = action.kind === "open" || (action.kind === "toggle" && !state[action.tool]);
  if (!open) return state[action.tool] ? { ...state, [action.tool]: false } : state;
  const next: Record<Tool, boolean> = { ...state, [action.tool]: true };
  for (const t of CLOSED_BY[action.tool]) next[t] = false;
  return next;
}
