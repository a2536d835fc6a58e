// Member lists that several node types' bodies take alike.

export const CONNECTION_DRAG_MEMBERS = [
  "connectingSource", "connectingTarget", "connectingInputType", "setConnectingSource", "setConnectingTarget", "setConnectingInputType", "setMousePos",
] as const;
