import { Trans } from "@lingui/react/macro";
import type { EditorMode } from "../types";

export interface EmptyPaneProps {
  editorMode: EditorMode;
  canStartProject: boolean;
  /** Only while the writer has no projects at all. */
  canExploreSample: boolean;
  onCreateProject(): void;
  onExploreSample(): void;
  onCreateDocument(): void;
}

/** The pane with no document open. */
export function EmptyPane(props: EmptyPaneProps) {
  return (
    <div className="penwold-editor-empty">
      <p className="penwold-editor-empty-brand">Penwold</p>
      <h2 className="penwold-editor-empty-lead">
        <Trans>Write quietly.</Trans>
      </h2>
      <p className="penwold-editor-empty-text">
        {props.editorMode === "projectBrief" ? <Trans>Preparing a place for the project brief.</Trans> : <Trans>Create or select a document to begin.</Trans>}
      </p>
      <div className="penwold-editor-empty-actions">
        {props.canStartProject ? (
          <>
            <button type="button" className="penwold-button penwold-button-primary" onClick={props.onCreateProject}>
              <Trans>Start a project</Trans>
            </button>
            {props.canExploreSample && (
              <button type="button" className="penwold-button" onClick={props.onExploreSample}>
                <Trans>Explore a sample project</Trans>
              </button>
            )}
            <p className="penwold-editor-empty-hint">
              <Trans>Or just ask Penwold</Trans>
            </p>
          </>
        ) : (
          <button type="button" className="penwold-button penwold-button-primary" onClick={props.onCreateDocument}>
            <Trans>New document</Trans>
          </button>
        )}
      </div>
    </div>
  );
}
