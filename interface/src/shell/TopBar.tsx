import { PresenceNotice } from "../workspace/content/PresenceNotice";
import type { ConnectorActivity } from "../workspace/records/types";
import { StatusLine } from "../workspace/ui/StatusLine";
import { useWorkspace } from "../workspace/ui/context";
import { SavedOnDevicePill } from "../workspace/ui/SavedOnDevicePill";
import { useShell } from "./shellContext";
import { ProjectFind } from "./ProjectFind";
import { ThemeSwitch } from "./ThemeControls";


/** The top bar above the main pane: right-aligned status, device pill, presence and theme. */
export function TopBar({ connectorActivity }: { connectorActivity: ConnectorActivity | null }) {
  const { status, device } = useWorkspace();
  const { prefs, view } = useShell();
  return (
    <header className="penwold-topbar" data-window-drag-region="">
      <span className="penwold-topbar-fill" data-window-drag-region="" />
      <StatusLine store={status} />
      {view.isDesktop && <SavedOnDevicePill device={device} />}
      {view.isDesktop && <PresenceNotice activity={connectorActivity} />}
      <ProjectFind />
      <ThemeSwitch store={prefs.theme} />
    </header>
  );
}
