// The dialogs as code-split slots: each module is fetched the first time it opens.
import { lazy, Suspense, type ComponentType } from "react";
import type { KlingImageUploadProps, KlingSubjectPickerProps, KlingVideoUploadProps } from "./types";

export type * from "./types";

function slot<P extends { isOpen: boolean }>(load: () => Promise<{ default: ComponentType<P> }>): ComponentType<P> {
  const Lazy = lazy(load) as unknown as ComponentType<P>;
  const Slot = (props: P) =>
    props.isOpen ? (
      <Suspense fallback={null}>
        <Lazy {...props} />
      </Suspense>
    ) : null;
  return Slot;
}

export const KlingVideoUpload = slot<KlingVideoUploadProps>(() => import("./KlingVideoUpload"));
export const KlingImageUpload = slot<KlingImageUploadProps>(() => import("./KlingImageUpload"));
export const KlingSubjectPicker = slot<KlingSubjectPickerProps>(() => import("./KlingSubjectPicker"));
