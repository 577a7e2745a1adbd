import { useEffect, useMemo, useState } from "react";
import { DialogHost } from "../../lib/dialogs/DialogHost";
import { dialogs as sharedDialogs, type DialogService } from "../../lib/dialogs/dialogService";
import type { Api } from "../client/api";
import { normalizeProject } from "../records/normalize";
import type { Project } from "../records/types";
import { observable } from "../../lib/observable";
import { saveStatus as sharedStatus, type SaveStatusStore } from "../state/saveStatus";
import { createTreeOperations } from "../state/treeOperations";
import { createUndoNotices, type UndoTimers } from "../state/undoNotice";
import { createWorkspaceStore } from "../state/workspaceStore";
import { createOfflineWorkspace } from "../device/offlineWorkspace";
import { deviceStoreFor } from "../device/pageDevice";
import { selectProject, type Selection } from "../tree/selection";
import { NO_DRAG, WorkspaceContext, type DragState, type WorkspaceContextValue } from "./context";
import { DocumentsColumn } from "./DocumentsColumn";
import { LibraryColumn } from "./LibraryColumn";
import { NewProjectDialog } from "./NewProjectDialog";
import { UndoNoticeView } from "./UndoNoticeView";
import "./workspace.css";

export interface WorkspaceViewProps {
  initialProjects: unknown[];
  api: Api;
  log(line: string, error?: unknown): void;
  status?: SaveStatusStore;
  dialogs?: DialogService;
  timers?: UndoTimers;
  now?: () => number;
  /** The first selection, from the loaded projects (the shell restores the stored one). */
  initialSelection?: (projects: Project[]) => Selection;
  /** The layout around the columns; without one, the two columns alone. */
  children?: React.ReactNode;
  /**
   * The signed-in account: with one, work done while the service cannot be
   * reached is kept on the device under this account and replayed later.
   */
  accountId?: string;
}

/**
 * The workspace: its store, tree operations and dialogs, shared through the
 * context with the layout given as children (the shell's grid, or the two
 * columns alone).
 */
export function WorkspaceView({ initialProjects, api, log, status = sharedStatus, dialogs = sharedDialogs, timers, now = Date.now, initialSelection, children, accountId }: WorkspaceViewProps) {
  // One workspace per mount.
  const [value] = useState<WorkspaceContextValue>(() => {
    const projects = initialProjects.map((p) => normalizeProject(p as Record<string, unknown>));
    const offline = accountId && typeof indexedDB !== "undefined" ? createOfflineWorkspace(deviceStoreFor(accountId), { api, status, log }) : null;
    const device = offline ? { device: offline.layer } : {};
    const store = createWorkspaceStore(projects, { api, log, now, ...device });
    if (initialSelection) store.selection.set(initialSelection(projects));
    else if (projects[0]) store.selection.set((s) => selectProject(s, projects[0]!));
    const undo = createUndoNotices(timers);
    const ops = createTreeOperations({ api, store, status, undo, dialogs, log, ...device });
    return { store, ops, status, undo, dialogs, drag: observable<DragState>(NO_DRAG), openNewProject: () => undefined, device: offline?.device ?? null, startOffline: offline ? () => offline.start(store) : null };
  });
  const [newProjectOpen, setNewProjectOpen] = useState(false);
  const context = useMemo(() => ({ ...value, openNewProject: () => setNewProjectOpen(true) }), [value]);

  useEffect(() => value.startOffline?.(), [value]);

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
      {children ?? <WorkspaceColumns />}
      <NewProjectDialog open={newProjectOpen} onClose={() => setNewProjectOpen(false)} onCreate={(input) => value.ops.createProject(input)} />
      <UndoNoticeView notices={value.undo} />
      <DialogHost service={dialogs} />
    </WorkspaceContext.Provider>
  );
}

/** The library and documents columns side by side; `documents` takes the documents column's place (a card tab's list). */
export function WorkspaceColumns({ documents }: { documents?: React.ReactNode } = {}) {
  return (
    <div className="penwold-sidebar-columns">
      <LibraryColumn />
      {documents ?? <DocumentsColumn />}
    </div>
  );
}
