// Moved beside the editor store, which listens to some of them; kept here for the frame modules.
export * from "../editor/events";
