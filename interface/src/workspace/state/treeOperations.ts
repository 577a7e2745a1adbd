// What the writer does to projects, folders and documents: each change is
// applied in memory first, then sent, then the project reloads; a failure
// reports on the status line, logs, and resyncs the whole workspace.
//
// The device queue slots in at `sendOrQueue`: when a request fails because
// the service cannot be reached, the operation is handed to the device layer,
// and when that layer queued it the operation carries on as if it had worked.

import { t } from "@lingui/core/macro";
import type { Api } from "../client/api";
import { isOfflineError } from "../client/serviceClient";
import { cardKindOfRole, type ProjectTab } from "../records/cardKinds";
import type { Project, ProjectKind, ProjectLanguage } from "../records/types";
import { isBrief, isSystemFolder, nodeById } from "../tree/nodes";
import type { DropTarget } from "../tree/optimisticMove";
import { readingOrder } from "../tree/readingOrder";
import { EMPTY_SELECTION, selectAfterRemoval, selectFolder, selectProject } from "../tree/selection";
import { onlineOnly, type DeviceLayer, type QueuedTreeOp } from "./device";
import { observable, type Observable } from "../../lib/observable";
import { createOperationGate, type OperationGate } from "./operationGate";
import type { SaveStatusStore } from "./saveStatus";
import type { UndoNotices } from "./undoNotice";
import type { WorkspaceStore } from "./workspaceStore";

export interface Confirmer {
  confirm(request: { title: string; description?: string; confirmLabel?: string; destructive?: boolean }): Promise<boolean>;
}

export interface OperationDeps {
  api: Api;
  store: WorkspaceStore;
  status: SaveStatusStore;
  undo: UndoNotices;
  dialogs: Confirmer;
  device?: DeviceLayer;
  /** The long operation under way (an import, an export); a new one by default. */
  gate?: OperationGate;
  log(line: string, error?: unknown): void;
}

/** Placeholder rows shown while documents are created, by parent folder ("" for the top level). */
export type Placeholders = Record<string, number>;

/** The tree's operations: each changes the store first, then sends its request, then reloads. */
export interface TreeOperations {
  placeholders: Observable<Placeholders>;
  /** An import or export under way: the menus that start one are disabled meanwhile. */
  gate: OperationGate;
  newDocumentParent(project: Project): string | null;
  createDocument(projectId: string, parentId: string | null, title?: string, content?: { contentJson: unknown; contentText: string }): Promise<string | null | undefined>;
  createFolder(projectId: string, parentId: string | null, title?: string): Promise<void>;
  /**
   * One node of a batch (an import): created, with its content for a document,
   * without a reload or a status of its own. Returns the new id (a local id
   * when queued offline); failures are thrown to the batch.
   */
  createNodeInBatch(projectId: string, parentId: string | null, nodeKind: "document" | "folder", title: string, content?: { contentJson: unknown; contentText: string }): Promise<string>;
  newDocumentHere(): Promise<string | null | undefined>;
  newFolderHere(): Promise<void>;
  renameNode(id: string, title: string): Promise<void>;
  renameFolder(folderId: string, title: string): Promise<void>;
  renameProject(projectId: string, name: string): Promise<void>;
  setLanguage(projectId: string, language: ProjectLanguage): Promise<void>;
  duplicate(documentId: string): Promise<void>;
  moveNodes(ids: string[], target: DropTarget): Promise<void>;
  trashNode(id: string): Promise<void>;
  deleteProject(projectId: string): Promise<void>;
  createProject(input: { name: string; kind: ProjectKind; brief: string }): Promise<string | undefined>;
  loadSample(): Promise<void>;
  reorderProjects(ids: string[]): Promise<void>;
  openTab(tab: ProjectTab, folderId?: string | null): Promise<void>;
  openSystemFolder(folderId: string): void;
}

export function createTreeOperations(deps: OperationDeps): TreeOperations {
  const { api, store, status, undo, log } = deps;
  const device = deps.device ?? onlineOnly;
  const placeholders = observable<Placeholders>({});
  const gate = deps.gate ?? createOperationGate();

  const report = (state: "saving" | "saved" | "error", message: string) => status.report(state, "project", message);

  async function fail(message: string, error: unknown): Promise<void> {
    report("error", message);
    log(message, error);
    await store.resyncWorkspace();
  }

  /** Sends a tree request; offline, the device layer may queue it instead. */
  async function sendOrQueue<T>(send: () => Promise<T>, op: QueuedTreeOp): Promise<T | string | true> {
    try {
      return await send();
    } catch (error) {
      if (!isOfflineError(error)) throw error;
      const queued = await device.queue(op);
      if (queued === null) throw error;
      return queued;
    }
  }

  function countPlaceholder(parentId: string | null, delta: number) {
    const key = parentId ?? "";
    placeholders.set((current) => ({ ...current, [key]: Math.max(0, (current[key] ?? 0) + delta) }));
  }

  /** Where a new document goes: the current document's parent when it is listed, else the folder, else the top. */
  function newDocumentParent(project: Project): string | null {
    const { folderId, documentId } = store.selection.get();
    const listed = readingOrder(project, folderId).some((entry) => entry.kind === "document" && entry.node.id === documentId);
    const current = nodeById(project, documentId);
    if (listed && current) return current.parentId;
    return nodeById(project, folderId) ? folderId : null;
  }

  async function createDocument(projectId: string, parentId: string | null, title?: string, content?: { contentJson: unknown; contentText: string }) {
    const project = store.project(projectId);
    const parent = nodeById(project, parentId);
    if (parent && isSystemFolder(parent)) {
      report("error", "Create profile documents from cards");
      return;
    }
    report("saving", "Creating document...");
    countPlaceholder(parentId, 1);
    try {
      const created = await sendOrQueue(
        () => api.createNode(projectId, { parentId, nodeKind: "document", ...(title !== undefined ? { title } : {}) }),
        { kind: "create", projectId, parentId, nodeKind: "document", title: title ?? "New document", content },
      );
      const id = typeof created === "string" ? created : null;
      if (content && id && !id.startsWith("local:")) await api.saveContent(id, { contentJson: content.contentJson, contentText: content.contentText });
      countPlaceholder(parentId, -1);
      await store.reloadAndSelect(id ?? undefined, projectId);
      report("saved", "Created document");
      return id;
    } catch (error) {
      countPlaceholder(parentId, -1);
      await fail("Could not create document", error);
      return undefined;
    }
  }

  async function createFolder(projectId: string, parentId: string | null, title?: string) {
    const parent = nodeById(store.project(projectId), parentId);
    if (parent && isSystemFolder(parent)) {
      report("error", "System folders are managed from cards");
      return;
    }
    report("saving", "Creating folder...");
    try {
      await sendOrQueue(
        () => api.createNode(projectId, { parentId, nodeKind: "folder", ...(title !== undefined ? { title } : {}) }),
        { kind: "create", projectId, parentId, nodeKind: "folder", title: title ?? "New folder" },
      );
      await store.reloadAndSelect(null, projectId, store.selection.get().folderId);
      report("saved", "Created folder");
    } catch (error) {
      await fail("Could not create folder", error);
    }
  }

  async function createNodeInBatch(projectId: string, parentId: string | null, nodeKind: "document" | "folder", title: string, content?: { contentJson: unknown; contentText: string }) {
    const created = await sendOrQueue(
      () => api.createNode(projectId, { parentId, nodeKind, title }),
      { kind: "create", projectId, parentId, nodeKind, title, ...(content ? { content } : {}) },
    );
    if (typeof created !== "string") throw new Error("The service did not return the new node");
    if (content && !created.startsWith("local:")) await api.saveContent(created, { contentJson: content.contentJson, contentText: content.contentText });
    return created;
  }

  /** Cmd+N, Ctrl+N and the "Create document" button. */
  async function newDocumentHere() {
    const project = store.currentProject();
    if (!project) return;
    return createDocument(project.id, newDocumentParent(project));
  }

  async function newFolderHere() {
    const project = store.currentProject();
    if (!project) return;
    return createFolder(project.id, store.selection.get().folderId);
  }

  async function renameNode(id: string, title: string) {
    await sendOrQueue(() => api.renameNode(id, title), { kind: "rename", id, title });
  }

  async function renameFolder(folderId: string, title: string) {
    const project = store.currentProject();
    const before = store.selection.get();
    store.editProject(project?.id ?? "", (p) => ({ ...p, documents: p.documents.map((n) => (n.id === folderId ? { ...n, title } : n)) }));
    try {
      await renameNode(folderId, title);
      await store.reloadAndSelect();
      // The folder stays selected with no current document, unless the writer
      // went elsewhere while the rename and the reload were on their way: then
      // their newer choice stands.
      const now = store.selection.get();
      const stayed = now.projectId === before.projectId && now.folderId === before.folderId && now.documentId === before.documentId && now.mode === before.mode && now.tab === before.tab;
      if (stayed && nodeById(store.currentProject(), folderId)) {
        store.selection.set((s) => ({ ...s, folderId, documentId: null, selectedIds: [], anchorId: null, mode: "document" }));
      }
    } catch (error) {
      log("Could not rename folder", error);
      report("error", "Could not rename folder");
      await store.resyncWorkspace();
    }
  }

  async function renameProject(projectId: string, name: string) {
    store.editProject(projectId, (p) => ({ ...p, name }));
    try {
      await api.updateProject(projectId, { name });
      await store.refreshQuietly();
    } catch (error) {
      log("Could not rename project", error);
      report("error", "Could not rename project");
      await store.resyncWorkspace();
    }
  }

  async function setLanguage(projectId: string, language: ProjectLanguage) {
    await api.updateProject(projectId, { language });
    store.projects.set((list) => list.map((p) => (p.id === projectId ? { ...p, language } : p)));
  }

  async function duplicate(documentId: string) {
    const project = store.currentProject();
    report("saving", "Duplicating...");
    try {
      const id = await api.duplicateNode(documentId);
      await store.reloadAndSelect(id, project?.id);
      report("saved", "Duplicated");
    } catch (error) {
      await fail("Could not duplicate", error);
    }
  }

  /** A drop: the optimistic move, then the reorder or one move per node, then a reload. */
  async function moveNodes(ids: string[], target: DropTarget) {
    const project = store.currentProject();
    if (!project || ids.length === 0) return;
    if (!store.moveNodes(project.id, ids, target)) return;
    report("saving", "Moving documents...");
    try {
      if ("targetDocumentId" in target) {
        await sendOrQueue(() => api.reorderNodes(ids, target.targetDocumentId), { kind: "reorder", ids, targetDocumentId: target.targetDocumentId });
      } else {
        await sendOrQueue(() => api.moveNodes(ids, target.parentId), { kind: "move", ids, parentId: target.parentId });
      }
      await store.reloadAndSelect();
      report("saved", "Moved documents");
    } catch (error) {
      await fail("Could not move documents", error);
    }
  }

  async function trashNode(id: string) {
    const project = store.currentProject();
    const node = nodeById(project, id);
    if (!project || !node || isSystemFolder(node)) return;
    const nodeTitle = node.title;
    const removed = store.removeNodes(project.id, [id]);
    const after = store.currentProject() ?? project;
    store.selection.set((current) => selectAfterRemoval(current, after, removed));
    report("saving", "Moving to Trash...");
    try {
      await sendOrQueue(() => api.trashNode(id), { kind: "trash", id });
      await store.reloadAndSelect(undefined, project.id);
      report("saved", "Moved to Trash");
      void store.loadTrash();
      undo.showUndo(t`"${nodeTitle}" moved to Trash`, async () => {
        try {
          await api.restoreFromTrash("document", id);
        } finally {
          if (node.nodeKind === "folder") {
            await store.reloadAndSelect(null, project.id, id);
            const restored = store.project(project.id);
            if (restored && nodeById(restored, id)) store.selection.set((s) => selectFolder(s, restored, id));
          } else {
            await store.reloadAndSelect(id, project.id, node.parentId);
          }
          void store.loadTrash();
        }
      });
    } catch (error) {
      await fail("Could not move to Trash", error);
    }
  }

  async function deleteProject(projectId: string) {
    const project = store.project(projectId);
    if (!project) return;
    const sample = project.isSample;
    const projectName = project.name;
    const yes = await deps.dialogs.confirm(
      sample
        ? {
            title: t`Remove the sample project?`,
            description: t`The sample and everything in it are permanently removed.`,
            confirmLabel: t`Remove`,
            destructive: true,
          }
        : {
            title: t`Move "${projectName}" to the Trash?`,
            description: t`The project and its documents can be restored from the Trash for 30 days.`,
            confirmLabel: t`Move to Trash`,
            destructive: true,
          },
    );
    if (!yes) return;
    store.removeProject(projectId);
    const first = store.projects.get()[0];
    if (store.selection.get().projectId === projectId) {
      store.selection.set((current) => (first ? selectProject(current, first) : { ...EMPTY_SELECTION }));
    }
    report("saving", sample ? "Removing sample..." : "Moving to Trash...");
    try {
      await api.deleteProject(projectId, sample ? "deleted" : "trashed");
      const other = store.projects.get().find((p) => p.id !== projectId);
      await store.reloadAndSelect(undefined, other ? other.id : null, null);
      if (sample) {
        report("saved", "Sample removed");
        return;
      }
      report("saved", "Moved to Trash");
      void store.loadTrash();
      undo.showUndo(t`"${projectName}" moved to Trash`, async () => {
        try {
          await api.restoreFromTrash("project", projectId);
        } finally {
          await store.reloadAndSelect(undefined, projectId, null);
          void store.loadTrash();
        }
      });
    } catch (error) {
      await fail(sample ? "Could not remove sample" : "Could not move to Trash", error);
    }
  }

  async function createProject(input: { name: string; kind: ProjectKind; brief: string }) {
    report("saving", "Creating project...");
    try {
      const id = await api.createProject({ name: input.name.trim(), kind: input.kind, brief: input.brief.trim() });
      await store.reloadAndSelect(null, id, null);
      store.selection.set((s) => ({ ...s, projectId: id, folderId: null, documentId: null, selectedIds: [], anchorId: null, mode: "project", tab: "brief" }));
      report("saved", "Created project");
      return id;
    } catch (error) {
      await fail("Could not create project", error);
      return undefined;
    }
  }

  async function loadSample() {
    report("saving", "Loading sample project...");
    try {
      const id = await api.createSampleProject();
      await store.reloadAndSelect(null, id, null);
      store.selection.set((s) => ({ ...s, projectId: id, folderId: null, documentId: null, selectedIds: [], anchorId: null, mode: "project", tab: "brief" }));
      report("saved", "Sample project ready");
    } catch (error) {
      await fail("Could not load sample project", error);
    }
  }

  /** Projects dragged into a new order: the given ids first, then any others. */
  async function reorderProjects(ids: string[]) {
    const list = store.projects.get();
    const order = [...ids.filter((id) => list.some((p) => p.id === id)), ...list.map((p) => p.id).filter((id) => !ids.includes(id))];
    if (order.every((id, index) => list[index]?.id === id)) return;
    store.replaceProjects(order.map((id) => list.find((p) => p.id === id)!));
    try {
      await api.reorderProjects(order);
    } catch (error) {
      log("Could not reorder projects", error);
    }
  }

  /** A project tab: project mode with nothing selected; a project without a brief gets one first. */
  async function openTab(tab: ProjectTab, folderId: string | null = null) {
    const project = store.currentProject();
    if (!project) return;
    store.selection.set((s) => ({ ...s, folderId, documentId: null, selectedIds: [], anchorId: null, mode: "project", tab }));
    if (project.documents.some(isBrief)) return;
    try {
      await api.ensureBrief(project.id);
      await store.reloadProjectView();
    } catch (error) {
      log("Could not create brief", error);
    }
  }

  /** Selecting a system folder opens its card tab instead of the folder. */
  function openSystemFolder(folderId: string) {
    const kind = cardKindOfRole(nodeById(store.currentProject(), folderId)?.systemRole);
    if (kind) void openTab(kind.tab, folderId);
  }

  return {
    placeholders,
    gate,
    newDocumentParent,
    createDocument,
    createFolder,
    createNodeInBatch,
    newDocumentHere,
    newFolderHere,
    renameNode,
    renameFolder,
    renameProject,
    setLanguage,
    duplicate,
    moveNodes,
    trashNode,
    deleteProject,
    createProject,
    loadSample,
    reorderProjects,
    openTab,
    openSystemFolder,
  };
}
