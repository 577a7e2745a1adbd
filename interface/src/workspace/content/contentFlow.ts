// The open document's workspace side, free of React: which bodies to load and
// when, the document the editor gets, what a save, a parked save or a
// conflict copy does to the workspace, the document pulse, and renames.
// `useContentFlow` binds it to React.

import type { ContentParkedReport, ContentSavedReport, ConflictCopyRequest, EditorDocument } from "./types";
import type { Api } from "../client/api";
import { timeOf } from "../records/json";
import type { ConnectorActivity, DocumentNode, DocumentPulse, Project } from "../records/types";
import { observable, type Observable } from "../../lib/observable";
import type { SaveStatusStore } from "../state/saveStatus";
import type { TreeOperations } from "../state/treeOperations";
import type { WorkspaceStore } from "../state/workspaceStore";
import { isBrief, isSystemFolder, nodeById, projectBriefOf } from "../tree/nodes";
import { createContentCache, isFresh, isLocalId, needsLoad, type CacheEntry, type ContentCache } from "./cache";
import { figuresOf } from "./figures";
import { pageTimers, pageVisibility, type Timers, type Visibility } from "../../lib/timers";

export const DOCUMENT_PULSE_MS = 15_000;

export interface ContentFlowDeps {
  store: WorkspaceStore;
  ops: Pick<TreeOperations, "createDocument" | "renameNode">;
  api: Pick<Api, "loadContent" | "documentPulse">;
  status: SaveStatusStore;
  log(line: string, error?: unknown): void;
  timers?: Timers;
  visibility?: Visibility;
}

/** What the editor and the top bar read; recomputed from the store, the cache and the pulse. */
export interface ContentView {
  document: EditorDocument | null;
  isAwaitingContent: boolean;
  selectedDocuments: EditorDocument[];
  connectorActivity: ConnectorActivity | null;
  /** The current document is the project brief (no conflict copies for it). */
  isBrief: boolean;
}

const jsonText = (value: unknown) => (typeof value === "string" ? value : JSON.stringify(value ?? null));

function sameDocument(a: EditorDocument | null, b: EditorDocument | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return (
    a.id === b.id &&
    a.title === b.title &&
    a.contentJson === b.contentJson &&
    a.contentText === b.contentText &&
    a.updatedAt.getTime() === b.updatedAt.getTime() &&
    a.stats === b.stats &&
    a.scanState === b.scanState &&
    a.versionCount === b.versionCount &&
    a.connectorActivity === b.connectorActivity &&
    a.status === b.status
  );
}

/** The open document's workspace side: the content cache, the pulse, the editor's view and what its reports change. */
export interface ContentFlow {
  cache: ContentCache;
  pulse: Observable<DocumentPulse | null>;
  view(): ContentView;
  start(): () => void;
  stop(): void;
  sync(): void;
  onContentSaved(report: ContentSavedReport): void;
  onContentParked(report: ContentParkedReport): void;
  onConflictCopy(request: ConflictCopyRequest): Promise<void>;
  onChanged(): Promise<void>;
  onRename(documentId: string, title: string): Promise<void>;
}

export function createContentFlow(deps: ContentFlowDeps): ContentFlow {
  const { store, ops, api, status, log } = deps;
  const timers = deps.timers ?? pageTimers;
  const visibility = deps.visibility ?? pageVisibility;
  const cache: ContentCache = createContentCache();
  const pulse: Observable<DocumentPulse | null> = observable<DocumentPulse | null>(null);
  const cleanups: (() => void)[] = [];

  const currentProject = (): Project | undefined => store.currentProject();
  const currentNode = (): DocumentNode | undefined => {
    const selection = store.selection.get();
    // In a project view (the Brief tab and the card tabs) the brief is the current document.
    if (selection.mode === "project") return projectBriefOf(currentProject());
    const node = nodeById(currentProject(), selection.documentId);
    return node && node.nodeKind === "document" ? node : undefined;
  };

  // ---- the document the editor gets

  function merged(node: DocumentNode): EditorDocument | null {
    let body: Pick<CacheEntry, "contentJson" | "contentText" | "updatedAt"> | undefined;
    if (isLocalId(node.id)) body = { contentJson: node.contentJson ?? "", contentText: node.contentText ?? "", updatedAt: timeOf(node.updatedAt) };
    else {
      const entry = cache.get(node.id);
      if (isFresh(node, entry)) body = entry;
    }
    if (!body) return null;
    const updatedAt = Number.isNaN(body.updatedAt) ? new Date(0) : new Date(body.updatedAt);
    return {
      id: node.id,
      title: node.title,
      contentJson: body.contentJson,
      contentText: body.contentText,
      updatedAt,
      ...(node.stats ? { stats: node.stats } : {}),
      scanState: node.scanState,
      versionCount: node.versionCount,
      connectorActivity: node.connectorActivity ?? null,
      status: node.status,
    };
  }

  let lastDocument: EditorDocument | null = null;
  let lastSelected: EditorDocument[] = [];

  function view(): ContentView {
    const node = currentNode();
    let document = node ? merged(node) : null;
    if (sameDocument(document, lastDocument)) document = lastDocument;
    lastDocument = document;

    const project = currentProject();
    const ids = store.selection.get().selectedIds;
    let selected: EditorDocument[] = [];
    if (project && ids.length > 1) {
      for (const id of ids) {
        const each = nodeById(project, id);
        if (!each || each.nodeKind !== "document") continue;
        const doc = merged(each);
        if (doc) selected.push(doc);
      }
    }
    if (selected.length === lastSelected.length && selected.every((d, i) => sameDocument(d, lastSelected[i] ?? null))) selected = lastSelected;
    lastSelected = selected;

    const current = pulse.get();
    const fromPulse = current && node && current.documentId === node.id ? current.connectorActivity : null;
    return {
      document,
      isAwaitingContent: Boolean(node) && document === null,
      selectedDocuments: selected,
      connectorActivity: fromPulse ?? node?.connectorActivity ?? null,
      isBrief: node ? isBrief(node) : false,
    };
  }

  // ---- loading bodies on demand

  let requestSeq = 0;
  // The list being loaded. `again`: a body came back older than its node, so
  // the same list loads once more (once only, so a service that keeps
  // answering with an older body cannot keep the page busy).
  let wanted: { key: string; seq: number; state: "loading" | "done" | "failed"; again: boolean; retried: boolean } | null = null;

  /** The documents whose bodies the editor needs: the current document and the multi-selection. */
  function toLoad(project: Project): string[] {
    const selection = store.selection.get();
    const ids = new Set<string>();
    if (selection.mode === "project") {
      const brief = projectBriefOf(project);
      if (brief) ids.add(brief.id);
    } else if (selection.documentId) ids.add(selection.documentId);
    if (selection.selectedIds.length > 1) for (const id of selection.selectedIds) ids.add(id);
    const out: string[] = [];
    for (const id of ids) {
      const node = nodeById(project, id);
      if (node && node.nodeKind === "document" && needsLoad(node, cache.get(id))) out.push(id);
    }
    return out;
  }

  function syncLoads(): void {
    const project = currentProject();
    const ids = project ? toLoad(project) : [];
    if (!project || ids.length === 0) {
      wanted = null; // a reply still under way is for a list that is gone
      return;
    }
    const key = `${project.id}\n${ids.join("\n")}`;
    const retry = wanted !== null && wanted.key === key;
    if (wanted && retry && (wanted.state === "loading" || wanted.state === "failed" || !wanted.again || wanted.retried)) return;
    const seq = ++requestSeq;
    wanted = { key, seq, state: "loading", again: false, retried: retry };
    void load(project.id, ids, seq);
  }

  async function load(projectId: string, ids: string[], seq: number): Promise<void> {
    let bodies;
    try {
      bodies = await api.loadContent(projectId, ids);
    } catch (error) {
      if (wanted?.seq === seq) wanted.state = "failed";
      log("Could not load the document", error);
      return;
    }
    const current = wanted;
    if (current?.seq !== seq) return; // the list changed meanwhile
    current.state = "done";
    const project = store.project(projectId);
    for (const body of bodies) {
      const node = nodeById(project, body.id);
      const entry: CacheEntry = {
        contentJson: typeof body.contentJson === "string" ? body.contentJson : jsonText(body.contentJson),
        contentText: typeof body.contentText === "string" ? body.contentText : "",
        intakes: Array.isArray(body.intakes) ? body.intakes : [],
        synopsis: body.synopsis ?? null,
        updatedAt: timeOf(body.updatedAt),
        scanState: node?.scanState ?? "never_scanned",
      };
      cache.set(body.id, entry);
      // A body older than its node (the node moved on meanwhile) is kept but not shown, and loaded again.
      if (node && !isFresh(node, entry)) current.again = true;
    }
    syncLoads();
  }

  // ---- what the editor reports

  function projectHolding(documentId: string): Project | undefined {
    return store.projects.get().find((p) => p.documents.some((n) => n.id === documentId));
  }

  function onContentSaved(report: ContentSavedReport): void {
    const project = projectHolding(report.documentId);
    const node = nodeById(project, report.documentId);
    const previous = cache.get(report.documentId);
    const contentJson = jsonText(report.contentJson);
    const at = timeOf(report.updatedAt);
    cache.set(report.documentId, {
      contentJson,
      contentText: report.contentText,
      intakes: previous?.intakes ?? [],
      synopsis: previous?.synopsis ?? null,
      updatedAt: Number.isNaN(at) ? (previous?.updatedAt ?? 0) : at,
      scanState: report.scanState ?? previous?.scanState ?? node?.scanState ?? "never_scanned",
    });
    if (!project) {
      syncLoads();
      return;
    }
    store.noteSaved(project.id, report.updatedAt);
    store.applyNodeContent(project.id, report.documentId, {
      title: report.title,
      contentJson,
      contentText: report.contentText,
      updatedAt: report.updatedAt,
      ...(report.scanState ? { scanState: report.scanState } : {}),
      ...figuresOf(report.contentText),
    });
  }

  function onContentParked(report: ContentParkedReport): void {
    const project = projectHolding(report.documentId);
    if (!project) return;
    store.applyNodeContent(project.id, report.documentId, {
      contentJson: jsonText(report.contentJson),
      contentText: report.contentText,
      ...figuresOf(report.contentText),
    });
  }

  async function onConflictCopy(request: ConflictCopyRequest): Promise<void> {
    // The document that conflicted, wherever the selection is by the time the writer answers.
    const project = projectHolding(request.documentId);
    const node = nodeById(project, request.documentId);
    status.report("saving", "document", "Keeping your version...");
    // Beside the document when its parent is an ordinary folder; else at the top level.
    const parent = nodeById(project, node?.parentId);
    const parentId = parent && parent.nodeKind === "folder" && !isSystemFolder(parent) ? parent.id : null;
    let created: string | null | undefined;
    let failure: unknown = null;
    try {
      created = project
        ? await ops.createDocument(project.id, parentId, request.title, { contentJson: request.contentJson, contentText: request.contentText })
        : undefined;
    } catch (error) {
      failure = error;
      created = undefined;
    }
    if (created === undefined) {
      status.report("error", "document", "Could not keep your version");
      log("Could not keep the conflicting version", failure ?? undefined);
      // The editor keeps the text only when it hears the copy failed.
      throw failure instanceof Error ? failure : new Error("Could not keep your version");
    }
    status.report("saved", "document", "Kept your version as a new document");
  }

  async function onChanged(): Promise<void> {
    try {
      await store.reloadAndSelect();
    } catch (error) {
      log("Could not refresh project", error);
    }
  }

  async function onRename(documentId: string, title: string): Promise<void> {
    const project = projectHolding(documentId);
    status.report("saving", "document");
    if (project) store.applyNodeContent(project.id, documentId, { title });
    try {
      await ops.renameNode(documentId, title);
      await store.reloadAndSelect();
      status.report("saved", "document");
    } catch (error) {
      log("Could not rename document", error);
      status.report("error", "document", "Could not rename document");
      await store.resyncWorkspace();
    }
  }

  // ---- the document pulse

  let watching: string | null = null;
  let interval: unknown = null;
  let refreshing = false;

  async function checkPulse(documentId: string): Promise<void> {
    let fetched: DocumentPulse | null;
    try {
      fetched = await api.documentPulse(documentId);
    } catch {
      return; // the next tick tries again
    }
    if (watching !== documentId || !fetched || fetched.documentId !== documentId) return;
    pulse.set(fetched);
    const node = currentNode();
    if (!node || node.id !== documentId) return;
    if (timeOf(fetched.updatedAt) > timeOf(node.updatedAt) && !refreshing) {
      refreshing = true;
      try {
        await store.refreshQuietly();
      } catch (error) {
        log("Could not refresh project", error);
      } finally {
        refreshing = false;
      }
    }
  }

  function watchPulse(documentId: string | null): void {
    if (documentId === watching) return;
    if (interval !== null) timers.clearInterval(interval);
    interval = null;
    watching = documentId;
    pulse.set(null);
    if (!documentId || isLocalId(documentId)) return;
    if (visibility.isVisible()) void checkPulse(documentId);
    interval = timers.setInterval(() => {
      if (visibility.isVisible()) void checkPulse(documentId);
    }, DOCUMENT_PULSE_MS);
  }

  // ---- wiring

  function sync(): void {
    syncLoads();
    watchPulse(currentNode()?.id ?? null);
  }

  /** Follows the store from now on; returns the stop. */
  function start(): () => void {
    cleanups.push(store.projects.subscribe(sync), store.selection.subscribe(sync));
    cleanups.push(
      visibility.subscribe(() => {
        if (watching && !isLocalId(watching) && visibility.isVisible()) void checkPulse(watching);
      }),
    );
    sync();
    return stop;
  }

  function stop(): void {
    for (const cleanup of cleanups.splice(0)) cleanup();
    watchPulse(null);
    wanted = null;
  }

  return {
    cache,
    pulse,
    view,
    start,
    stop,
    sync,
    onContentSaved,
    onContentParked,
    onConflictCopy,
    onChanged,
    onRename,
  };
}
