// The quick-connect dial: hover labels by target type and the button layout.
import { getNodeTypeDefinition } from "./nodeTypes";
import type { QuickConnectOption } from "./types";

export function quickConnectHoverLabel(option: QuickConnectOption): string {
  return getNodeTypeDefinition(option.type)?.quickConnectHoverLabel ?? option.label;
}

/** Button positions on a 120° arc opening right of the connector, relative to its anchor. */
export function quickConnectLayout(count: number, compact: boolean): Array<{ x: number; y: number }> {
  const r = compact ? 80 : 65;
  return Array.from({ length: count }, (_, i) => {
    const deg = count === 1 ? -60 : -60 + (i * 120) / (count - 1);
    const a = (deg * Math.PI) / 180;
    return { x: r + r * Math.cos(a), y: r * Math.sin(a) };
  });
}
