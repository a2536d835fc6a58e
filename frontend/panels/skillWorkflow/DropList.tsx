// A list opened from a button, fixed to the window at a computed place; any scroll, resize or
// press outside it closes it.
import { useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { listPlacement, type ListPlacement } from "./target";

export interface DropListOptions {
  min: number;
  max: number;
  /** May open above the button when there is little room below. */
  flip: boolean;
}

export function useDropList(options: DropListOptions) {
  const [placement, setPlacement] = useState<ListPlacement | null>(null);
  const anchor = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const open = placement !== null;
  const { min, max, flip } = options;

  useEffect(() => {
    if (!open) return;
    const close = () => setPlacement(null);
    const onPress = (e: MouseEvent) => {
      const t = e.target as Node | null;
      if (t && (anchor.current?.contains(t) || list.current?.contains(t))) return;
      close();
    };
    const onScroll = (e: Event) => {
      // Scrolling inside the list itself keeps it.
      if (e.target instanceof Node && list.current?.contains(e.target)) return;
      close();
    };
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", close);
    document.addEventListener("mousedown", onPress);
    return () => {
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", close);
      document.removeEventListener("mousedown", onPress);
    };
  }, [open]);

  const toggle = () => {
    if (open || !anchor.current) return setPlacement(null);
    const r = anchor.current.getBoundingClientRect();
    setPlacement(listPlacement(r, window.innerHeight, { min, max, flip }));
  };
  return { open, placement, anchor, list, toggle, close: () => setPlacement(null) };
}

export function DropListBox({ placement, list, isDark, children, testId }: {
  placement: ListPlacement; list: RefObject<HTMLDivElement>; isDark: boolean; children: ReactNode; testId: string;
}) {
  return (
    <div
      ref={list}
      data-testid={testId}
      className={`fixed z-[120] overflow-y-auto rounded border text-xs shadow-xl ${isDark ? "border-zinc-700 bg-zinc-900 text-zinc-100" : "border-zinc-200 bg-white text-zinc-800"}`}
      style={{ top: placement.top, bottom: placement.bottom, left: placement.left, width: placement.width, maxHeight: placement.maxHeight }}
    >
      {children}
    </div>
  );
}
