// One record per panel, dialog, menu or overlay: when it is shown, where it sits, how its code
// loads and which props it takes from the panel context.
import { lazy, Suspense, type ComponentType, type ReactElement } from "react";
import type { PanelContext, PanelSwitch } from "./panelContext";

/** "docked" panels take the left side of the window unless their floating switch is on. */
export type PanelPlacement = "docked" | "floating" | "overlay" | "menu";
/** The group of elements that App draws at one place between the bars and the canvas area. */
export type PanelSection = "side" | "dialogs" | "overlays";
export type OpenPredicate = PanelSwitch | ((c: PanelContext) => boolean);

interface CommonSpec<P> {
  id: string;
  section: PanelSection;
  /** Stays mounted while closed, and receives its open state through its props. */
  keepMounted?: boolean;
  props(c: PanelContext): NoInfer<P>;
}
interface DockedSpec {
  placement: "docked";
  flag: PanelSwitch;
  floatingFlag?: PanelSwitch;
}
interface OtherSpec {
  placement: Exclude<PanelPlacement, "docked">;
  /** Absent: always shown. */
  flag?: OpenPredicate;
  floatingFlag?: PanelSwitch;
}
type Loading<P> =
  | { load: () => Promise<{ default: ComponentType<P> }>; preload?: boolean; Component?: never }
  /** Drawn at once, without waiting for a chunk. */
  | { Component: ComponentType<P>; load?: never; preload?: never };

export type PanelSpec<P> = CommonSpec<P> & (DockedSpec | OtherSpec) & Loading<P>;

export type PanelRecord = Pick<CommonSpec<never>, "id" | "section" | "keepMounted"> & (DockedSpec | OtherSpec) & {
  load?: () => Promise<unknown>;
  /** Its code is fetched ahead of first use. */
  preload: boolean;
  /** The element's props in that context. */
  props(c: PanelContext): object;
  render(c: PanelContext): ReactElement;
};

export function definePanel<P extends object>(spec: PanelSpec<P>): PanelRecord {
  const { props, load, Component, preload, ...rest } = spec;
  if (Component) return { ...rest, props, preload: false, render: (c) => <Component {...props(c)} /> };
  // The loaded component wrapped so that it reads its props from the context it is given.
  const Lazy = lazy(async () => {
    const { default: Panel } = await load();
    return { default: ({ context }: { context: PanelContext }) => <Panel {...props(context)} /> };
  });
  // Each its own boundary: one loading panel never hides another.
  return {
    ...rest,
    props,
    load,
    preload: preload ?? false,
    render: (c) => (
      <Suspense fallback={null}>
        <Lazy context={c} />
      </Suspense>
    ),
  };
}

export function isPanelOpen(record: Pick<PanelRecord, "flag">, c: PanelContext): boolean {
  const { flag } = record;
  if (flag === undefined) return true;
  return typeof flag === "function" ? flag(c) : c.switches[flag];
}

export function isPanelMounted(record: PanelRecord, c: PanelContext): boolean {
  return record.keepMounted === true || isPanelOpen(record, c);
}
