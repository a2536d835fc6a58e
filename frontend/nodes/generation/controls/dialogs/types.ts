// The props of the dialogs the generation node opens; their subsystems fill the modules.
import type { StoredFileRecord } from "../../../../media/storedFile";
import type { LibraryEntry } from "../../../../editor/types";

export type AttachMode = "floating" | "inline";

export interface KlingVideoUploadProps {
  isOpen: boolean;
  onClose(): void;
  onConfirm(file: File, start: number, end: number, videoUrl?: string, referType?: string, keepOriginalSound?: string): void;
  isDark: boolean;
  maxDuration?: number;
  currentVideoFile?: File | StoredFileRecord | null;
  apiKey: string;
  baseUrl: string;
  attachMode?: AttachMode;
}

/** An image of the Kling list: a fresh upload carries its File, a kept one its stored record. */
export interface KlingImageItem {
  url: string;
  file?: File | StoredFileRecord | null;
}

export interface KlingImageUploadProps {
  isOpen: boolean;
  isDark: boolean;
  currentImages: KlingImageItem[];
  onClose(): void;
  onConfirm(list: KlingImageItem[]): void;
  onChange(list: KlingImageItem[]): void;
  apiKey: string;
  baseUrl: string;
  maxImages?: number;
  attachMode?: AttachMode;
}

export interface KlingSubjectPickerProps {
  isOpen: boolean;
  isDark: boolean;
  klingSubjectLibrary: LibraryEntry[];
  selectedSubjects: string[];
  onClose(): void;
  onConfirm(ids: string[]): void;
  onChange?(ids: string[]): void;
  onCreateSubject(): void;
  attachMode?: AttachMode;
  /** The most subjects the node takes. */
  maxSubjects?: number;
}
