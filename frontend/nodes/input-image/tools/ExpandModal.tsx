// Mount point of the expansion dialog until its own module lands.
import type { ModelConfig } from "../../../common/modelConfig";
import type { RunExpandImage } from "../../../editor/nodeComponentProps";

export interface ExpandModalProps {
  isOpen: boolean;
  imageUrl: string;
  imageConfigs: readonly ModelConfig[];
  onClose(): void;
  onStart(modelName: string, modelLabel: string): void;
  onSuccess(urls: string[], modelName: string, modelLabel: string): void;
  onError(message: string): void;
  runExpandImage: RunExpandImage;
}

export default function ExpandModal(_props: ExpandModalProps) {
  return null;
}
