// The mount point of a panel, dialog or menu whose subsystem is not built yet: present in the
// tree with its flag, drawing nothing.
export function PanelSlot({ name, open }: { name: string; open?: boolean }) {
  return <div hidden data-panel-slot={name} {...(open === undefined ? {} : { "data-open": String(open) })} />;
}
