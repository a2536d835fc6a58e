// The dialogs a media menu opens and that outlive it: the free split and the outpainting.
import { lazy, Suspense } from "react";
import type { ModelConfig } from "../../common/modelConfig";
import type { RunExpandImage } from "../../editor/nodeComponentProps";
import type { SplitRect } from "../../ui/SplitModal";
import type { useExpandRun } from "./useExpandRun";

const SplitModal = lazy(() => import("../../nodes/input-image/tools/SplitModal"));
const ExpandModal = lazy(() => import("../../nodes/input-image/tools/ExpandModal"));

interface Props {
  isDark: boolean;
  split: { imageUrl: string; onClose(): void; onConfirm(rects: SplitRect[]): void | Promise<void> } | null;
  expand: ReturnType<typeof useExpandRun>;
  runExpandImage?: RunExpandImage;
  imageConfigs: readonly ModelConfig[];
  showJimengModels?: boolean;
}

export function MenuDialogs({ isDark, split, expand, runExpandImage, imageConfigs, showJimengModels = true }: Props) {
  const run = expand.expandRun;
  return (
    <Suspense fallback={null}>
      {split && <SplitModal isOpen isDark={isDark} imageUrl={split.imageUrl} onClose={split.onClose} onConfirm={split.onConfirm} />}
      {run && runExpandImage && (
        <ExpandModal
          isOpen={!run.placeholderId}
          imageUrl={run.imageUrl}
          imageConfigs={imageConfigs}
          isDark={isDark}
          showJimengModels={showJimengModels}
          onClose={expand.onClose}
          onStart={expand.onStart}
          onSuccess={expand.onSuccess}
          onError={expand.onError}
          runExpandImage={runExpandImage}
        />
      )}
    </Suspense>
  );
}
