// Open flags of the frame's panels and dialogs. Panels are independent: several may be open at once.

export interface PanelFlags {
  historyOpen: boolean;
  historyFloating: boolean;
  charactersOpen: boolean;
  klingSubjectsOpen: boolean;
  seedanceRolesOpen: boolean;
  rhAppLibraryOpen: boolean;
  projectPanelOpen: boolean;
  chatOpen: boolean;
  chatFloating: boolean;
  scriptWriterOpen: boolean;
  scriptWriterFloating: boolean;
  alignVisible: boolean;
  projectExportOpen: boolean;
  skillToWorkflowOpen: boolean;
  settingsOpen: boolean;
  storageManageOpen: boolean;
  batchManageOpen: boolean;
  createCharacterOpen: boolean;
  klingCreatorOpen: boolean;
  newProjectSaveHint: boolean;
}

export type PanelFlag = keyof PanelFlags;

export const INITIAL_PANEL_FLAGS: Readonly<PanelFlags> = Object.freeze({
  historyOpen: false, historyFloating: false, charactersOpen: false, klingSubjectsOpen: false, seedanceRolesOpen: false,
  rhAppLibraryOpen: false, projectPanelOpen: false, chatOpen: false, chatFloating: false, scriptWriterOpen: false,
  scriptWriterFloating: false, alignVisible: false, projectExportOpen: false, skillToWorkflowOpen: false, settingsOpen: false,
  storageManageOpen: false, batchManageOpen: false, createCharacterOpen: false, klingCreatorOpen: false, newProjectSaveHint: false,
});
