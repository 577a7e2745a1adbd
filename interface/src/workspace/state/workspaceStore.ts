// The project list in memory, the selection, the reload token and the
// reloads. Framework-free: the React bindings subscribe to its observables.

import type { Api } from "../client/api";
import { isOfflineError } from "../client/serviceClient";
import { timeOf } from "../records/json";
import type { CardCollection } from "../records/cardKinds";
import type { CardBase, DocumentNode, Project, TrashListing } from "../records/types";
import { subtreeIds } from "../tree/nodes";
import { optimisticMove, type DropTarget } from "../tree/optimisticMove";
import { selectAfterReload, selectOffline, EMPTY_SELECTION, type Selection, type SelectRequest } from "../tree/selection";
import { onlineOnly, type DeviceLayer } from "./device";
import { observable, type Observable } from "../../lib/observable";

export const FOCUS_CHECK_MS = 5000;
export const PULSE_WINDOW_MS = 21_600_000;

export type ReloadResult = { kind: "keep" } | { kind: "offline" } | { kind: "fresh"; single: string | null };

export interface WorkspaceDeps {
  api: Api;
  device?: DeviceLayer;
  log(line: string, error?: unknown): void;
  now(): number;
}

/** What a save, a parked save or a rename changes on a node. */
export type NodeContentPatch = Partial<
  Pick<DocumentNode, "title" | "contentJson" | "contentText" | "updatedAt" | "scanState" | "preview" | "metrics" | "stats">
>;

export interface LastPulse {
  projectId: string;
  rows: number;
  revision: number;
}

/** The writer's projects in memory, the selection, the trash, and the reloads that keep them in step with the service. */
export interface WorkspaceStore {
  projects: Observable<Project[]>;
  selection: Observable<Selection>;
  trash: Observable<TrashListing | null>;
  project(id: string | null | undefined): Project | undefined;
  currentProject(): Project | undefined;
  token(): number;
  bump(): number;
  reload(projectId: string | null): Promise<ReloadResult>;
  reloadAndSelect(documentId?: string | null, projectId?: string | null, folderId?: string | null): Promise<ReloadResult>;
  reloadProjectView(): Promise<ReloadResult>;
  refreshQuietly(): Promise<ReloadResult>;
  resyncWorkspace(): Promise<void>;
  loadTrash(): Promise<void>;
  focusCheck(hidden: boolean): Promise<void>;
  noteSaved(projectId: string, updatedAt: Date | string): void;
  applyNodeContent(projectId: string, documentId: string, patch: NodeContentPatch): void;
  lastPulse(): LastPulse | null;
  editProject(projectId: string, edit: (project: Project) => Project): void;
  removeCards(projectId: string, collection: CardCollection, ids: readonly string[]): void;
  reorderCards(projectId: string, collection: CardCollection, ids: readonly string[]): void;
  removeNodes(projectId: string, ids: readonly string[]): Set<string>;
  moveNodes(projectId: string, ids: readonly string[], target: DropTarget): boolean;
  removeProject(projectId: string): void;
  replaceProjects(list: Project[]): void;
}

export function createWorkspaceStore(initialProjects: Project[], deps: WorkspaceDeps): WorkspaceStore {
  const device = deps.device ?? onlineOnly;
  const projects: Observable<Project[]> = observable(initialProjects);
  const selection: Observable<Selection> = observable(EMPTY_SELECTION);
  const trash: Observable<TrashListing | null> = observable<TrashListing | null>(null);
  let token = 0;
  // The editor's own saves, parks and renames while reloads are in flight: they
  // void no reload (they are no tree edit), so a reload that lands lays them
  // over what it fetched instead.
  let contentSeq = 0;
  let reloadsInFlight = 0;
  const contentPatches: { seq: number; projectId: string; documentId: string; patch: NodeContentPatch }[] = [];
  let lastPulse: LastPulse | null = null;
  let lastFocusCheck = Number.NEGATIVE_INFINITY;
  let lastFocusReload = deps.now();

  const project = (id: string | null | undefined) => (id ? projects.get().find((p) => p.id === id) : undefined);

  /** Every optimistic change and every full resync makes reloads in flight void. */
  function bump(): number {
    token += 1;
    return token;
  }

  /** The editor's patches made after `since`, laid over a fetched list. */
  function withOwnContent(list: Project[], since: number): Project[] {
    const later = contentPatches.filter((entry) => entry.seq > since);
    if (later.length === 0) return list;
    return list.map((p) => {
      const mine = later.filter((entry) => entry.projectId === p.id);
      if (mine.length === 0) return p;
      return { ...p, documents: p.documents.map((n) => mine.reduce((acc, entry) => (entry.documentId === acc.id ? patchNode(acc, entry.patch) : acc), n)) };
    });
  }

  /** Counts a fetch in flight, so the editor's patches are kept for it until it lands. */
  async function tracked<T>(run: (since: number) => Promise<T>): Promise<T> {
    reloadsInFlight += 1;
    try {
      return await run(contentSeq);
    } finally {
      reloadsInFlight -= 1;
      if (reloadsInFlight === 0) contentPatches.length = 0;
    }
  }

  function reload(projectId: string | null): Promise<ReloadResult> {
    if (device.isReplaying()) return Promise.resolve({ kind: "keep" });
    return tracked((since) => reloadFrom(projectId, since));
  }

  async function reloadFrom(projectId: string | null, since: number): Promise<ReloadResult> {
    const started = token;
    try {
      if (projectId && project(projectId)) {
        const fetched = await deps.api.loadProject(projectId);
        if (fetched) {
          device.mirror(fetched);
          let overlaid: Project;
          try {
            overlaid = (await device.overlay([fetched]))[0] ?? fetched;
          } catch {
            return { kind: "keep" };
          }
          if (token !== started) return { kind: "keep" };
          overlaid = withOwnContent([overlaid], since)[0]!;
          projects.set((list) => (list.some((p) => p.id === overlaid.id) ? list.map((p) => (p.id === overlaid.id ? overlaid : p)) : [...list, overlaid]));
          return { kind: "fresh", single: overlaid.id };
        }
      }
      const payload = await deps.api.loadWorkspace();
      const mirrored = payload.projects.find((p) => p.id === projectId) ?? payload.projects[0];
      if (mirrored) device.mirror(mirrored);
      let list: Project[];
      try {
        list = await device.overlay(payload.projects);
      } catch {
        return { kind: "keep" };
      }
      if (token !== started) return { kind: "keep" };
      projects.set(withOwnContent(list, since));
      return { kind: "fresh", single: null };
    } catch (error) {
      if (!isOfflineError(error)) throw error;
      try {
        const list = await device.overlay(projects.get());
        if (token === started) projects.set(list);
      } catch {
        return { kind: "keep" };
      }
      return { kind: "offline" };
    }
  }

  async function reloadAndSelect(documentId?: string | null, projectId?: string | null, folderId?: string | null): Promise<ReloadResult> {
    const want: SelectRequest = {};
    if (documentId !== undefined) want.documentId = documentId;
    if (projectId !== undefined) want.projectId = projectId;
    if (folderId !== undefined) want.folderId = folderId;
    const target = projectId === undefined ? selection.get().projectId : projectId;
    const result = await reload(target);
    if (result.kind === "fresh") selection.set((current) => selectAfterReload(projects.get(), current, want, result.single));
    else if (result.kind === "offline") selection.set((current) => selectOffline(current, want));
    return result;
  }

  async function reloadProjectView(): Promise<ReloadResult> {
    const result = await reload(selection.get().projectId);
    if (result.kind === "fresh") selection.set((current) => selectAfterReload(projects.get(), current, {}, result.single, "project"));
    return result;
  }

  function refreshQuietly(): Promise<ReloadResult> {
    return reload(selection.get().projectId);
  }

  async function resyncWorkspace(): Promise<void> {
    bump();
    await tracked((since) => resyncFrom(since));
  }

  async function resyncFrom(since: number): Promise<void> {
    const started = token;
    try {
      const fetched = await deps.api.loadWorkspace();
      if (token !== started) return;
      const payload = { ...fetched, projects: withOwnContent(fetched.projects, since) };
      projects.set(payload.projects);
      const current = selection.get();
      if (!payload.projects.some((p) => p.id === current.projectId) || current.projectId === null) {
        selection.set(selectAfterReload(payload.projects, current, {}, null));
      }
    } catch (error) {
      deps.log("Could not resync workspace", error);
    }
  }

  async function loadTrash(): Promise<void> {
    try {
      trash.set(await deps.api.loadTrash());
    } catch (error) {
      deps.log("Could not load Trash", error);
    }
  }

  /** The window gained focus or the page became visible. */
  async function focusCheck(hidden: boolean): Promise<void> {
    const now = deps.now();
    if (hidden || now - lastFocusCheck < FOCUS_CHECK_MS) return;
    lastFocusCheck = now;
    const projectId = selection.get().projectId;
    if (projectId && now - lastFocusReload < PULSE_WINDOW_MS) {
      try {
        const pulse = await deps.api.projectPulse(projectId);
        const revision = pulse.revision ? timeOf(pulse.revision) : 0;
        const seen = lastPulse;
        lastPulse = { projectId, rows: pulse.rows, revision: Number.isNaN(revision) ? 0 : revision };
        if (seen && seen.projectId === projectId && seen.rows === pulse.rows && lastPulse.revision <= seen.revision) {
          lastPulse = seen;
          return;
        }
      } catch {
        // A pulse that cannot be read counts as a change.
      }
    }
    try {
      await refreshQuietly();
    } catch (error) {
      deps.log("Could not refresh project", error);
    }
    lastFocusReload = deps.now();
  }

  /** The writer's own save: its version never counts as someone else's change. */
  function noteSaved(projectId: string, updatedAt: Date | string): void {
    const at = timeOf(updatedAt);
    if (lastPulse && lastPulse.projectId === projectId && !Number.isNaN(at) && at > lastPulse.revision) lastPulse = { ...lastPulse, revision: at };
  }

  /**
   * A node after the editor saved, parked or renamed it. `updatedAt` never
   * moves back (a reload may already have brought a later version); a patch
   * with a new version is an accepted save and goes to the device mirror too.
   * It is the writer's own text, not a tree edit: reloads in flight stay valid
   * and lay it over what they fetched.
   */
  function applyNodeContent(projectId: string, documentId: string, patch: NodeContentPatch): void {
    if (!project(projectId)?.documents.some((n) => n.id === documentId)) return;
    if (reloadsInFlight > 0) contentPatches.push({ seq: ++contentSeq, projectId, documentId, patch });
    projects.set((list) =>
      list.map((p) => (p.id === projectId ? { ...p, documents: p.documents.map((n) => (n.id === documentId ? patchNode(n, patch) : n)) } : p)),
    );
    if (patch.updatedAt !== undefined) {
      const saved = project(projectId);
      if (saved) device.mirror(saved);
    }
  }

  /** An optimistic edit of one project. */
  function editProject(projectId: string, edit: (project: Project) => Project): void {
    bump();
    projects.set((list) => list.map((p) => (p.id === projectId ? edit(p) : p)));
  }

  /** Cards gone from one collection of a project. */
  function removeCards(projectId: string, collection: CardCollection, ids: readonly string[]): void {
    const gone = new Set(ids);
    editProject(projectId, (p) => ({ ...p, [collection]: (p[collection] as CardBase[]).filter((card) => !gone.has(card.id)) }));
  }

  /** Cards in a new order: the given ids first, in their order, then the rest; positions from 0. */
  function reorderCards(projectId: string, collection: CardCollection, ids: readonly string[]): void {
    editProject(projectId, (p) => {
      const cards = [...(p[collection] as CardBase[])].sort((a, b) => a.sortOrder - b.sortOrder);
      const first = ids.map((id) => cards.find((card) => card.id === id)).filter((card): card is CardBase => card !== undefined);
      const rest = cards.filter((card) => !ids.includes(card.id));
      return { ...p, [collection]: [...first, ...rest].map((card, index) => ({ ...card, sortOrder: index })) };
    });
  }

  /** Nodes gone from a project, with everything under them and their annotations. */
  function removeNodes(projectId: string, ids: readonly string[]): Set<string> {
    const p = project(projectId);
    const gone = new Set<string>();
    if (p) for (const id of ids) for (const each of subtreeIds(p, id)) gone.add(each);
    editProject(projectId, (q) => ({
      ...q,
      documents: q.documents.filter((n) => !gone.has(n.id)),
      annotations: q.annotations.filter((a) => !gone.has(a.documentId)),
    }));
    return gone;
  }

  /** The optimistic move on one project; false when the move is not allowed. */
  function moveNodes(projectId: string, ids: readonly string[], target: DropTarget): boolean {
    const p = project(projectId);
    if (!p) return false;
    const moved = optimisticMove(p, ids, target);
    if (moved === p) return false;
    editProject(projectId, () => moved);
    return true;
  }

  function removeProject(projectId: string): void {
    bump();
    projects.set((list) => list.filter((p) => p.id !== projectId));
  }

  function replaceProjects(list: Project[]): void {
    bump();
    projects.set(list);
  }

  return {
    projects,
    selection,
    trash,
    project,
    currentProject: () => project(selection.get().projectId),
    token: () => token,
    bump,
    reload,
    reloadAndSelect,
    reloadProjectView,
    refreshQuietly,
    resyncWorkspace,
    loadTrash,
    focusCheck,
    noteSaved,
    applyNodeContent,
    lastPulse: () => lastPulse,
    editProject,
    removeCards,
    reorderCards,
    removeNodes,
    moveNodes,
    removeProject,
    replaceProjects,
  };
}

/** A node with the editor's patch laid over it; its version never moves back. */
function patchNode(node: DocumentNode, patch: NodeContentPatch): DocumentNode {
  const next = { ...node, ...patch };
  if (patch.updatedAt !== undefined && timeOf(patch.updatedAt) < timeOf(node.updatedAt)) next.updatedAt = node.updatedAt;
  return next;
}
