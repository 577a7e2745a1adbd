import { PresenceNotice } from "../workspace/content/PresenceNotice";
import type { ConnectorActivity } from "../workspace/records/types";
import { StatusLine } from "../workspace/ui/StatusLine";
import { useWorkspace } from "../workspace/ui/context";
import { useShell } from "./shellContext";
import { ProjectFind } from "./ProjectFind";
import { ThemeSwitch } from "./ThemeControls";

/** The "Saved on this device" pill's place; the device store fills it. */
export function SavedOnDeviceSlot() {
  return <span className="penwold-device-pill-slot" />;
}

/** The top bar above the main pane: right-aligned status, device pill, presence and theme. */
export function TopBar({ connectorActivity }: { connectorActivity: ConnectorActivity | null }) {
  const { status } = useWorkspace();
  const { prefs, view } = useShell();
  return (
    <header className="penwold-topbar" data-window-drag-region="">
      <span className="penwold-topbar-fill" data-window-drag-region="" />
      <StatusLine store={status} />
      <SavedOnDeviceSlot />
      {view.isDesktop && <PresenceNotice activity={connectorActivity} />}
      <ProjectFind />
      <ThemeSwitch store={prefs.theme} />
    </header>
  );
}
