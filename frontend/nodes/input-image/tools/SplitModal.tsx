// Mount point of the free split dialog until its own module lands.
export interface SplitModalProps {
  isOpen: boolean;
  imageUrl: string;
  onClose(): void;
  onConfirm(rects: { x: number; y: number; width: number; height: number }[]): void;
}

export default function SplitModal(_props: SplitModalProps) {
  return null;
}
