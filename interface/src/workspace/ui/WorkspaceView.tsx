import { Trans } from "@lingui/react/macro";
import { useEffect, useMemo, useState } from "react";
import { DialogHost } from "../../shell/dialogs/DialogHost";
import { EditorSlot } from "../../shell/EditorSlot";
import { dialogs as sharedDialogs, type DialogService } from "../../shell/dialogs/dialogService";
import type { Api } from "../client/api";
import { normalizeProject } from "../records/normalize";
import type { Project } from "../records/types";
import { observable } from "../state/observable";
import { saveStatus as sharedStatus, type SaveStatusStore } from "../state/saveStatus";
import { createTreeOperations } from "../state/treeOperations";
import { createUndoNotices, type Timers } from "../state/undoNotice";
import { createWorkspaceStore } from "../state/workspaceStore";
import { isBrief } from "../tree/nodes";
import { selectProject } from "../tree/selection";
import { NO_DRAG, WorkspaceContext, useWorkspace, type DragState, type WorkspaceContextValue } from "./context";
import { DocumentsColumn } from "./DocumentsColumn";
import { LibraryColumn } from "./LibraryColumn";
import { NewProjectDialog } from "./NewProjectDialog";
import { StatusLine } from "./StatusLine";
import { UndoNoticeView } from "./UndoNoticeView";
import { useObservable } from "./useObservable";
import "./workspace.css";

export interface WorkspaceViewProps {
  initialProjects: unknown[];
  api: Api;
  log(line: string, error?: unknown): void;
  status?: SaveStatusStore;
  dialogs?: DialogService;
  timers?: Timers;
  now?: () => number;
  /** Rendered at the bottom of the sidebar (the account controls). */
  footer?: React.ReactNode;
}

/** The workspace: the library and documents columns beside the main pane. */
export function WorkspaceView({ initialProjects, api, log, status = sharedStatus, dialogs = sharedDialogs, timers, now = Date.now, footer }: WorkspaceViewProps) {
  const value = useMemo<WorkspaceContextValue>(() => {
    const projects = initialProjects.map((p) => normalizeProject(p as Record<string, unknown>));
    const store = createWorkspaceStore(projects, { api, log, now });
    const first = projects[0];
    if (first) store.selection.set((s) => selectProject(s, first));
    const undo = createUndoNotices(timers);
    const ops = createTreeOperations({ api, store, status, undo, dialogs, log });
    return { store, ops, status, undo, dialogs, drag: observable<DragState>(NO_DRAG), openNewProject: () => undefined };
    // One workspace per mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const [newProjectOpen, setNewProjectOpen] = useState(false);
  const context = useMemo(() => ({ ...value, openNewProject: () => setNewProjectOpen(true) }), [value]);

  useEffect(() => {
    void value.store.loadTrash();
    const onKey = (event: KeyboardEvent) => {
      if ((event.metaKey || event.ctrlKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "n") {
        event.preventDefault();
        void value.ops.newDocumentHere();
      }
    };
    const onFocus = () => void value.store.focusCheck(document.visibilityState === "hidden");
    window.addEventListener("keydown", onKey);
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onFocus);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onFocus);
      value.undo.dispose();
    };
  }, [value]);

  return (
    <WorkspaceContext.Provider value={context}>
      <div className="penwold-workspace-shell">
        <aside className="penwold-sidebar">
          <div className="penwold-sidebar-columns">
            <LibraryColumn />
            <DocumentsColumn />
          </div>
          {footer && <div className="penwold-sidebar-footer">{footer}</div>}
        </aside>
        <main className="penwold-main">
          <div className="penwold-topbar" data-window-drag-region="">
            <StatusLine store={status} />
          </div>
          <MainPane onStart={() => setNewProjectOpen(true)} api={api} log={log} />
        </main>
      </div>
      <NewProjectDialog open={newProjectOpen} onClose={() => setNewProjectOpen(false)} onCreate={(input) => value.ops.createProject(input)} />
      <UndoNoticeView notices={value.undo} />
      <DialogHost service={dialogs} />
    </WorkspaceContext.Provider>
  );
}

/** What the main pane shows until the editor and the story-bible panels arrive. */
function MainPane({ onStart, api, log }: { onStart(): void; api: Api; log(line: string, error?: unknown): void }) {
  const { store, ops } = useWorkspace();
  const projects = useObservable(store.projects);
  const selection = useObservable(store.selection);
  const project: Project | undefined = projects.find((p) => p.id === selection.projectId);
  if (!project) {
    return (
      <div className="penwold-main-empty">
        <p className="penwold-main-empty-lead">
          <Trans>Create or select a project to begin.</Trans>
        </p>
        <div className="penwold-main-empty-actions">
          <button type="button" className="penwold-button penwold-button-primary" onClick={onStart}>
            <Trans>Start a project</Trans>
          </button>
          {projects.length === 0 && (
            <button type="button" className="penwold-button" onClick={() => void ops.loadSample()}>
              <Trans>Explore a sample project</Trans>
            </button>
          )}
        </div>
      </div>
    );
  }
  if (selection.mode === "project") {
    const brief = project.documents.find(isBrief);
    return (
      <article className="penwold-main-page">
        <p className="penwold-eyebrow">{project.name}</p>
        <h1 className="penwold-main-title">{selection.tab === "brief" ? <Trans>Brief</Trans> : selection.tab}</h1>
        {selection.tab === "brief" && brief?.preview && <p className="penwold-main-preview">{brief.preview}</p>}
      </article>
    );
  }
  return (
    <EditorSlot
      api={api}
      log={log}
      revealRequest={null}
      isFocusMode={false}
      isMobileEditorFocused={false}
      onFocusModeChange={() => undefined}
      onMobileEditorFocusChange={() => undefined}
      onTextSelectionChange={() => undefined}
      onCreateProject={onStart}
    />
  );
}


