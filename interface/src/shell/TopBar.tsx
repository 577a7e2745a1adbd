import { useLingui } from "@lingui/react/macro";
import { PresenceNotice } from "../workspace/content/PresenceNotice";
import type { ConnectorActivity } from "../workspace/records/types";
import { StatusLine } from "../workspace/ui/StatusLine";
import { useWorkspace } from "../workspace/ui/context";
import { useShell } from "./ShellContext";
import { ShellIcon } from "./ShellIcon";
import { ThemeSwitch } from "./ThemeControls";

/** The "Saved on this device" pill's place; the device store fills it. */
export function SavedOnDeviceSlot() {
  return <span className="penwold-device-pill-slot" />;
}

/** The top bar above the main pane: right-aligned status, device pill, presence and theme. */
export function TopBar({ connectorActivity, canFocus }: { connectorActivity: ConnectorActivity | null; canFocus: boolean }) {
  const { t } = useLingui();
  const { status } = useWorkspace();
  const { prefs, actions, view } = useShell();
  return (
    <header className="penwold-topbar" data-window-drag-region="">
      <span className="penwold-topbar-fill" data-window-drag-region="" />
      <StatusLine store={status} />
      <SavedOnDeviceSlot />
      {view.isDesktop && <PresenceNotice activity={connectorActivity} />}
      {canFocus && (
        <button type="button" className="penwold-icon-button" aria-label={t`Focus mode`} title={t`Focus mode`} onClick={() => actions.setFocusMode(true)}>
          <ShellIcon name="focus" />
        </button>
      )}
      <ThemeSwitch store={prefs.theme} />
    </header>
  );
}
