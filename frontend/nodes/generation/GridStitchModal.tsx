// Joining several images into one picture. Stand-in until the dialog lands: it draws nothing.
export interface StitchedPicture {
  fullDataUrl: string;
  previewDataUrl: string;
}

export interface GridStitchModalProps {
  isOpen: boolean;
  images: readonly string[];
  assetIds?: readonly (string | null | undefined)[];
  rows: number;
  cols: number;
  isDark?: boolean;
  onClose(): void;
  onStitched(result: StitchedPicture): Promise<void> | void;
}

export function GridStitchModal(_props: GridStitchModalProps) {
  return null;
}
