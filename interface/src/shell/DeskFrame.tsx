import { Trans, useLingui } from "@lingui/react/macro";
import { useObservable } from "../lib/useObservable";
import { useWorkspace } from "../workspace/ui/context";
import { deskSubject } from "./navigation";
import { useShell } from "./shellContext";
import { Icon } from "../lib/icons";
import { nodeById } from "../workspace/tree/nodes";
import { ChatPanel } from "../assistant/ChatPanel";
import { DeskScan } from "./DeskScan";

/**
 * The right column: the strip with the collapse button, the Editorial Desk
 * and the assistant beneath it. The Desk remounts with its subject (mode,
 * document or project, goal view); the assistant with the project.
 */
export function DeskFrame({ inSheet = false }: { inSheet?: boolean }) {
  const { t } = useLingui();
  const { store } = useWorkspace();
  const { view, actions, api } = useShell();
  const selection = useObservable(store.selection);
  const deskKey = `${deskSubject(selection)}:${view.goalView?.serial ?? 0}`;
  return (
    <div className="penwold-desk">
      <div className="penwold-desk-strip" data-window-drag-region="">
        <h2 className="penwold-column-title">
          <Trans>Editorial Desk</Trans>
        </h2>
        {!inSheet && (
          <button type="button" className="penwold-icon-button" aria-label={t`Collapse Editorial Desk`} title={t`Collapse Editorial Desk`} onClick={actions.collapseDesk}>
            <Icon name="collapseRight" />
          </button>
        )}
      </div>
      <section key={deskKey} className="penwold-desk-pane" aria-label={t`Editorial Desk`} data-desk-subject={deskKey}>
        {view.goalView ? (
          <p className="penwold-pane-note">
            <Trans>The goal view of the Editorial Desk comes here.</Trans>
          </p>
        ) : (
          <DeskScan />
        )}
      </section>
      {view.assistantOpen && (
        <section key={`assistant:${selection.projectId ?? ""}`} className="penwold-assistant-pane" aria-label={t`Penwold AI`}>
          {selection.projectId ? (
            <ChatPanel
              projectId={selection.projectId}
              documentId={selection.mode === "document" ? selection.documentId : null}
              place={
                selection.mode === "project"
                  ? selection.tab === "brief"
                    ? t`Brief`
                    : t`Project`
                  : nodeById(store.project(selection.projectId), selection.documentId)?.title || t`Document`
              }
              language={store.project(selection.projectId)?.language ?? "auto"}
              requests={api}
              onProjectChanged={() => void store.reload(selection.projectId)}
              onCollapse={actions.closeAssistant}
              draftPrompt={view.draftPrompt}
              onDraftConsumed={actions.consumeDraftPrompt}
            />
          ) : (
            <p className="penwold-pane-note">
              <Trans>Create or select a project to begin.</Trans>
            </p>
          )}
        </section>
      )}
    </div>
  );
}
