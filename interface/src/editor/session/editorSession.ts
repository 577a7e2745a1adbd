// The open document's life in the editor, without any user interface: the
// snapshot history with its record timer, autosave through one queue, the
// unsent text kept until the service has it, conflicts with their one dialog,
// reloads when the document changed elsewhere, and replaced texts. The
// component gives it the surface (read and write the formatted tree) and
// forwards the surface's changes; everything else is timers and callbacks.

import { markdownToManuscript, parseStoredTree, type ManuscriptNode } from "../../manuscript";
import type { SaveResult, ScanState } from "../../workspace/records/types";
import type { SaveStatusStore } from "../../workspace/state/saveStatus";
import { observable, type Observable } from "../../lib/observable";
import { createSnapshotHistory, type Snapshot, type SnapshotHistory } from "../history/snapshotHistory";
import { createTextCounter } from "../stats/textStats";
import { restartableTimer, type EditorTimers } from "../timing";
import type { ConflictCopyRequest, ContentParkedReport, ContentSavedReport, EditorDocument } from "../types";
import { conflictCopyTitle, conflictDialog, conflictStatusMessage } from "./conflicts";
import { createSaveScheduler, createSerialQueue } from "./saveScheduler";

export const HISTORY_RECORD_MS = 500;
/** How often text the service did not take is sent again. */
export const UNSENT_RETRY_MS = 15000;

export interface SurfaceContent {
  contentJson: ManuscriptNode;
  contentText: string;
}

export interface EditorSurface {
  /** The formatted editor's tree and plain text; null when there is no editor. */
  read(): SurfaceContent | null;
  /** Puts a tree into the editor without a change event (footnotes renumbered, scroll position kept). */
  write(tree: ManuscriptNode): void;
}

/**
 * Where saves that did not reach the service are kept on the device and
 * replayed. Until the device store exists the session keeps them in memory
 * and every member here is optional.
 */
export interface ParkedSaves {
  park?(entry: { documentId: string; contentJson: unknown; contentText: string; expectedUpdatedAt: Date | null }): void;
  clear?(documentId: string): void;
  journal?(kind: "parked" | "conflict", details: Record<string, unknown>): void;
}

export interface SessionApi {
  saveContent(documentId: string, input: { contentJson: unknown; contentText: string; updatedAt?: string | Date | null }): Promise<SaveResult>;
}

export interface SessionDialogs {
  confirm(request: { title: string; description?: string; confirmLabel?: string; cancelLabel?: string; destructive?: boolean }): Promise<boolean>;
}

export interface EditorSessionDeps {
  documentId: string;
  /** The document's title now (for the conflict copy and the saved report). */
  title(): string;
  timers: EditorTimers;
  api: SessionApi;
  status: SaveStatusStore;
  dialogs: SessionDialogs;
  log(line: string, error?: unknown): void;
  surface: EditorSurface;
  onContentSaved(report: ContentSavedReport): void;
  onContentParked(report: ContentParkedReport): void;
  onConflictCopy?(request: ConflictCopyRequest): Promise<void>;
  onChanged(): Promise<void> | void;
  /** An autosave reply said the service kept an automatic version. */
  onAutoVersion?(): void;
  parked?: ParkedSaves;
  isOnline?(): boolean;
}

export interface EditorSessionState {
  canUndo: boolean;
  canRedo: boolean;
  words: number;
  chars: number;
  /** Bumped by every reload of the content (step "reloads and outside changes"). */
  reloadCounter: number;
}

export interface ReplacedDocument {
  id: string;
  title?: string;
  contentJson: string | unknown;
  contentText: string;
  updatedAt: string | Date;
}

type SaveKind = "autosave" | "other";

interface Unsent {
  content: SurfaceContent;
  expected: Date | null;
}

const time = (value: Date | string | null | undefined): number => {
  if (value === null || value === undefined) return Number.NEGATIVE_INFINITY;
  const ms = value instanceof Date ? value.getTime() : Date.parse(value);
  return Number.isNaN(ms) ? Number.NEGATIVE_INFINITY : ms;
};

const later = (a: Date | null, b: Date | null): Date | null => (time(b) > time(a) ? b : a);

const asDate = (value: Date | string): Date => (value instanceof Date ? value : new Date(value));

export function formattedSnapshot(content: SurfaceContent): Snapshot {
  return { surface: "formatted", contentJson: content.contentJson, contentText: content.contentText };
}

export function createEditorSession(deps: EditorSessionDeps) {
  const { documentId, timers, api, status, log } = deps;
  // Reading a long chapter's tree and text costs tens of milliseconds, so a
  // read is kept until the next change or write: the save after a history
  // record sends what the record read.
  let readCache: { at: number; content: SurfaceContent } | null = null;
  const surface: EditorSurface = {
    read() {
      if (readCache && readCache.at === changeCount) return readCache.content;
      const content = deps.surface.read();
      readCache = content ? { at: changeCount, content } : null;
      return content;
    },
    write(tree) {
      readCache = null;
      deps.surface.write(tree);
    },
  };
  const history: SnapshotHistory = createSnapshotHistory();
  const counter = createTextCounter();
  const state: Observable<EditorSessionState> = observable<EditorSessionState>({ canUndo: false, canRedo: false, words: 0, chars: 0, reloadCounter: 0 });
  const recordTimer = restartableTimer(timers);
  const retryTimer = restartableTimer(timers);
  const queue = createSerialQueue();
  const scheduler = createSaveScheduler(timers, () => {
    status.report("saving", "document", undefined, true);
    const content = surface.read();
    if (content) void save(content, { quiet: true, kind: "autosave" });
  });

  let known: Date | null = null;
  let openedFor: string | null = null;
  let restoring = false;
  let disposed = false;
  let changeCount = 0;
  let unsent: Unsent | null = null;
  let unsentLogged = false;
  let dialogOpen = false;
  let held: SurfaceContent | null = null;

  function publish(text?: string) {
    const counts = text === undefined ? null : counter.count(text);
    state.set((current) => ({
      ...current,
      canUndo: history.canUndo(),
      canRedo: history.canRedo(),
      ...(counts ?? {}),
    }));
  }

  // ---- history -------------------------------------------------------

  function recordNow() {
    recordTimer.stop();
    const content = surface.read();
    if (!content) return;
    history.record(formattedSnapshot(content));
    publish(content.contentText);
  }

  function restoreSnapshot(snapshot: Snapshot) {
    restoring = true;
    try {
      scheduler.stop();
      const tree = snapshot.surface === "formatted" ? snapshot.contentJson : markdownToManuscript(snapshot.markdownText).tree;
      surface.write(tree);
    } finally {
      restoring = false;
    }
    const content = surface.read();
    publish(content?.contentText ?? "");
    if (content) void save(content, { quiet: false, kind: "other" });
  }

  function step(direction: "undo" | "redo") {
    if (recordTimer.pending) recordNow();
    const snapshot = direction === "undo" ? history.undo() : history.redo();
    if (!snapshot) {
      publish();
      return;
    }
    restoreSnapshot(snapshot);
  }

  // ---- saving --------------------------------------------------------

  function keepUnsent(content: SurfaceContent, expected: Date | null, kind: SaveKind, error: unknown) {
    if (!unsent || !unsentLogged) {
      log(kind === "autosave" ? "Could not autosave document" : "Could not save document", error);
      unsentLogged = true;
    }
    if (kind !== "autosave") {
      deps.parked?.journal?.("parked", {
        documentId,
        online: deps.isOnline?.() ?? true,
        characters: content.contentText.length,
        reason: error instanceof Error ? error.message : String(error),
      });
    }
    unsent = { content, expected };
    deps.parked?.park?.({ documentId, contentJson: content.contentJson, contentText: content.contentText, expectedUpdatedAt: expected });
    deps.onContentParked({ documentId, contentJson: content.contentJson, contentText: content.contentText });
    status.report("saved", "document", undefined, true);
    retryTimer.start(retryUnsent, UNSENT_RETRY_MS);
  }

  function save(content: SurfaceContent, options: { quiet: boolean; kind: SaveKind; expected?: Date | null }): Promise<void> {
    return queue.run(async () => {
      const expected = options.expected !== undefined ? options.expected : known;
      if (!options.quiet) status.report("saving", "document");
      let result: SaveResult;
      try {
        result = await api.saveContent(documentId, { contentJson: content.contentJson, contentText: content.contentText, updatedAt: expected });
      } catch (error) {
        keepUnsent(content, expected, options.kind, error);
        return;
      }
      if (!result.ok) {
        conflict(content, result.writtenBy);
        return;
      }
      known = later(known, result.updatedAt);
      // A later text built on the same version carries everything the unsent one held.
      if (unsent && time(unsent.expected) === time(expected)) {
        unsent = null;
        unsentLogged = false;
        retryTimer.stop();
      }
      deps.parked?.clear?.(documentId);
      deps.onContentSaved({
        documentId,
        contentJson: content.contentJson,
        contentText: content.contentText,
        title: result.title ?? deps.title(),
        updatedAt: result.updatedAt,
        ...(result.scanState ? { scanState: result.scanState } : {}),
      });
      if (result.autoVersionCreated) {
        deps.onAutoVersion?.();
        status.report("saved", "version", "Autosaved version");
      } else {
        status.report("saved", "document", undefined, options.quiet);
      }
    });
  }

  function saveNow(quiet: boolean): Promise<void> {
    scheduler.stop();
    const content = surface.read();
    if (!content) return Promise.resolve();
    return save(content, { quiet, kind: "other" });
  }

  /** Sends the text the service did not take again, unless a newer save is already on its way. */
  function retryUnsent() {
    if (!unsent || scheduler.pending || queue.busy || dialogOpen) {
      if (unsent) retryTimer.start(retryUnsent, UNSENT_RETRY_MS);
      return;
    }
    const { content, expected } = unsent;
    void save(content, { quiet: true, kind: "other", expected });
  }

  // ---- conflicts -----------------------------------------------------

  function conflict(content: SurfaceContent, writtenBy: string | null) {
    status.report("error", "document", conflictStatusMessage(writtenBy));
    deps.parked?.journal?.("conflict", { documentId, writtenBy, online: deps.isOnline?.() ?? true });
    scheduler.stop();
    unsent = null;
    unsentLogged = false;
    retryTimer.stop();
    held = content;
    if (dialogOpen) return;
    dialogOpen = true;
    void deps.dialogs.confirm(conflictDialog(writtenBy)).then((reloadLatest) => settleConflict(reloadLatest));
  }

  async function settleConflict(reloadLatest: boolean) {
    // Whatever was typed after the last conflicting save is the latest text too.
    const typed = scheduler.pending && !disposed ? surface.read() : null;
    scheduler.stop();
    const latest = typed ?? held;
    held = null;
    deps.parked?.clear?.(documentId);
    try {
      if (!reloadLatest) {
        if (!deps.onConflictCopy || !latest) {
          // Nowhere to keep a copy (the project brief): the text stays in the editor, unsaved.
          return;
        }
        try {
          await deps.onConflictCopy({ title: conflictCopyTitle(new Date(timers.now()), deps.title()), contentJson: latest.contentJson, contentText: latest.contentText });
        } catch (error) {
          // The copy was not made: keep the text in the editor rather than reload over it.
          log("Could not keep the conflicting version", error);
          return;
        }
      }
      await deps.onChanged();
      if (!disposed) reload();
    } finally {
      dialogOpen = false;
    }
  }

  // ---- opening and reloads -------------------------------------------

  function reload() {
    state.set((current) => ({ ...current, reloadCounter: current.reloadCounter + 1 }));
  }

  /**
   * Opens the document (again): clears the pending save and record, loads the
   * stored tree unless the surface already shows it, and resets the history
   * once per document and reload counter.
   */
  function open(document: EditorDocument, options: { writeSurface: boolean }): ManuscriptNode {
    scheduler.stop();
    recordTimer.stop();
    known = later(known, document.updatedAt);
    const tree = parseStoredTree(document.contentJson, document.contentText);
    if (options.writeSurface) surface.write(tree);
    const key = `${document.id}:${state.get().reloadCounter}`;
    const content = surface.read();
    if (openedFor !== key) {
      openedFor = key;
      history.reset(formattedSnapshot(content ?? { contentJson: tree, contentText: document.contentText }));
    }
    publish(content?.contentText ?? document.contentText);
    return tree;
  }

  /**
   * The document's `updatedAt` changed: later than anything this editor knows
   * means someone else wrote, and the content reloads. Ignored while the
   * writer's own text is waiting to go out.
   */
  function observeDocument(document: EditorDocument): boolean {
    if (document.id !== documentId) return false;
    if (scheduler.pending || unsent || dialogOpen) {
      if (unsent && !scheduler.pending) retryUnsent();
      return false;
    }
    if (time(document.updatedAt) <= time(known)) return false;
    known = asDate(document.updatedAt);
    reload();
    const client = document.connectorActivity?.client?.trim();
    status.report("saved", "document", client ? `${client} wrote here` : "Updated from elsewhere");
    return true;
  }

  /** Replace across documents changed this document on the service. */
  function replaced(document: ReplacedDocument) {
    if (document.id !== documentId) return;
    known = asDate(document.updatedAt);
    scheduler.stop();
    recordTimer.stop();
    const contentJson = typeof document.contentJson === "string" ? document.contentJson : JSON.stringify(document.contentJson);
    surface.write(parseStoredTree(contentJson, document.contentText));
    changeCount += 1;
    const content = surface.read();
    if (content) {
      // One step back brings the text from before the replacement.
      history.record(formattedSnapshot(content));
      publish(content.contentText);
      deps.onContentSaved({
        documentId,
        contentJson: content.contentJson,
        contentText: content.contentText,
        title: document.title ?? deps.title(),
        updatedAt: asDate(document.updatedAt),
      });
    }
  }

  /** A restored version is the document's text now, at the version the service gave it. */
  function restored(tree: ManuscriptNode, reply: { updatedAt: Date | null; title?: string; scanState?: ScanState }) {
    scheduler.stop();
    recordTimer.stop();
    if (reply.updatedAt) known = later(known, reply.updatedAt);
    surface.write(tree);
    changeCount += 1;
    const content = surface.read() ?? { contentJson: tree, contentText: "" };
    history.record(formattedSnapshot(content));
    publish(content.contentText);
    deps.onContentSaved({
      documentId,
      contentJson: content.contentJson,
      contentText: content.contentText,
      title: reply.title ?? deps.title(),
      updatedAt: reply.updatedAt ?? known ?? new Date(timers.now()),
      ...(reply.scanState ? { scanState: reply.scanState } : {}),
    });
  }

  return {
    state,
    open,
    /** A writer's change in the formatted view. */
    changed() {
      if (disposed) return;
      changeCount += 1;
      if (!restoring) recordTimer.start(recordNow, HISTORY_RECORD_MS);
      scheduler.changed();
    },
    undo: () => step("undo"),
    redo: () => step("redo"),
    saveNow,
    /** Sends a waiting save now and waits for every save queued so far. */
    async flush(): Promise<void> {
      if (scheduler.pending) void saveNow(true);
      await queue.idle();
    },
    observeDocument,
    replaced,
    restored,
    /** Sends held-back text again now (the page came back online, the window got focus). */
    retryUnsent() {
      if (unsent) retryUnsent();
    },
    /** True while text of this document has not reached the service: the leave-page guard. */
    hasUnsavedWork: () => scheduler.pending || unsent !== null || queue.busy || dialogOpen,
    get savePending() {
      return scheduler.pending;
    },
    get changeCount() {
      return changeCount;
    },
    get knownUpdatedAt() {
      return known;
    },
    /**
     * The editor goes away. A save still waiting for its timer goes out now
     * rather than being dropped, and text the service has not taken keeps
     * being retried until it has (or conflicts).
     */
    /** Mounted again after a dispose (React's strict mode runs effects twice). */
    resume() {
      disposed = false;
    },
    dispose() {
      if (disposed) return;
      if (scheduler.pending) {
        const content = surface.read();
        scheduler.stop();
        if (content) void save(content, { quiet: true, kind: "autosave" });
      }
      disposed = true;
      recordTimer.stop();
    },
  };
}

export type EditorSession = ReturnType<typeof createEditorSession>;
