// The dashed lines of a batch drag, one per source or target, written straight into an SVG
// group so pointer moves never re-render the canvas. Colour and end dot come from the group.
import type { Point } from "./types";

const SVG_NS = "http://www.w3.org/2000/svg";

export function dragCurve(from: Point, to: Point): string {
  const off = Math.max(Math.abs(to.x - from.x) * 0.5, 50);
  return `M ${from.x} ${from.y} C ${from.x + off} ${from.y}, ${to.x - off} ${to.y}, ${to.x} ${to.y}`;
}

/** One path per anchor to the pointer (from the pointer into the anchor when `reversed`); none for no anchors. */
export function drawBatchLines(group: SVGGElement, anchors: readonly Point[], pointer: Point, reversed: boolean): void {
  while (group.childNodes.length > anchors.length) group.lastChild?.remove();
  while (group.childNodes.length < anchors.length) {
    const path = document.createElementNS(SVG_NS, "path");
    path.setAttribute("fill", "none");
    path.setAttribute("stroke-width", "1.5");
    path.setAttribute("stroke-dasharray", "8,4");
    path.setAttribute("opacity", "0.9");
    path.setAttribute("data-batch-line", "true");
    group.appendChild(path);
  }
  anchors.forEach((a, i) => {
    (group.childNodes[i] as SVGPathElement).setAttribute("d", reversed ? dragCurve(pointer, a) : dragCurve(a, pointer));
  });
}
