import { Trans, useLingui } from "@lingui/react/macro";
import { Mark } from "../session/Mark";
import { WorkspaceColumns } from "../workspace/ui/WorkspaceView";
import { AccountMenu } from "./AccountMenu";
import { NewsButton, TrashButton } from "./NoticeButtons";
import { useShell } from "./shellContext";
import { Icon } from "../lib/icons";
import { useObservable } from "../lib/useObservable";
import { useWorkspace } from "../workspace/ui/context";
import { CardList } from "../bible/CardList";

/** The navigation sidebar: its header, the library and documents columns, and its foot. */
export function Sidebar({ inSheet = false }: { inSheet?: boolean }) {
  const { t } = useLingui();
  const { actions, account } = useShell();
  const { store } = useWorkspace();
  const projects = useObservable(store.projects);
  const selection = useObservable(store.selection);
  const project = projects.find((p) => p.id === selection.projectId);
  // A card tab lists its cards where the documents are.
  const cardTab = project && selection.mode === "project" && selection.tab !== "brief" ? selection.tab : null;
  return (
    <div className="penwold-sidebar">
      <div className="penwold-sidebar-header" data-window-drag-region="">
        <span className="penwold-sidebar-brand">
          <Mark className="penwold-sidebar-mark" />
          <span className="penwold-sidebar-name">Penwold</span>
        </span>
        {!inSheet && (
          <button type="button" className="penwold-icon-button" aria-label={t`Collapse navigation`} title={t`Collapse navigation`} onClick={actions.collapseNavigation}>
            <Icon name="collapseLeft" />
          </button>
        )}
      </div>
      <WorkspaceColumns documents={project && cardTab ? <CardList key={cardTab} project={project} tab={cardTab} /> : undefined} />
      <div className="penwold-sidebar-footer">
        {account && <AccountMenu {...account} />}
        <span className="penwold-sidebar-footer-links">
          <TrashButton look="sidebar" />
          <NewsButton look="sidebar" />
          <button type="button" className="penwold-button penwold-button-quiet" onClick={actions.openFeedback}>
            <Icon name="feedback" />
            <Trans>Send feedback</Trans>
          </button>
          <a className="penwold-button penwold-button-quiet" href="/docs" target="_blank" rel="noopener noreferrer">
            <Icon name="help" />
            <Trans>Help and docs</Trans>
          </a>
        </span>
      </div>
    </div>
  );
}
