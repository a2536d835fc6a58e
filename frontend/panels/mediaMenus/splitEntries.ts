// The "拆切功能" submenu of the media menus, as data.
import type { SplitKind } from "../imageMenu/actions";
import type { MenuEntry } from "./MediaMenu";

/** The grid cuts, the shot cuts and, when given, the free cut. */
export function splitEntries(cut: (kind: SplitKind) => () => void, freeCut?: () => void): MenuEntry[] {
  const entries: MenuEntry[] = [
    { kind: "item", label: "九宫格拆切", onSelect: cut({ mode: "grid3x3" }) },
    { kind: "item", label: "2x2四图拆切", onSelect: cut({ mode: "2x2" }) },
    { kind: "separator" },
    ...[2, 3, 4, 5].map((n): MenuEntry => ({ kind: "item", label: `${n}x${n}拆分镜头`, onSelect: cut({ mode: "shots", n }) })),
  ];
  if (freeCut) entries.push({ kind: "separator" }, { kind: "item", label: "自由拆切", onSelect: freeCut });
  return entries;
}
