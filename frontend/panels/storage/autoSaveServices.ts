/** The autosave switch, interval, immediate save and autosave import, as the frame hands them over. */
export interface StorageAutoSaveServices {
  autosaveEnabled: boolean;
  autosaveIntervalMinutes: number;
  onAutoSaveConfigChange(enabled: boolean, intervalMinutes: number): void;
  /** Resolves to the written file's path, or null when nothing was written. */
  onSaveNow(): Promise<string | null>;
  /** Resolves to true when the canvas was restored, false when no file was chosen. */
  onImportAutoSaveJson(): Promise<boolean>;
}
