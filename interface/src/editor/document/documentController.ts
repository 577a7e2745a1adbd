// The open document's life in the editor, without any user interface: the
// snapshot history with its record timer, the counts, reloads and replaced
// texts, and the thin shell that carries out the save life (`saveLife.ts`):
// its timers, the serial queue of requests, the reports and the dialog. The
// component gives it the surface (read and write the formatted tree) and
// forwards the surface's changes.

import { manuscriptToMarkdown, markdownToManuscript, parseStoredTree, type ManuscriptNode, type ManuscriptNote } from "../../manuscript";
import type { SaveResult, ScanState } from "../../workspace/records/types";
import type { SaveStatusStore } from "../../workspace/state/saveStatus";
import { observable, type Observable } from "../../lib/observable";
import { createSnapshotHistory, type Snapshot, type SnapshotHistory } from "../history/snapshotHistory";
import { createTextCounter } from "../stats/textStats";
import { restartableTimer } from "../../lib/timers";
import type { EditorTimers } from "../timing";
import type { ConflictCopyRequest, ContentParkedReport, ContentSavedReport, EditorDocument } from "../types";
import { conflictCopyTitle, conflictDialog } from "./conflicts";
import { advance, expectedFor, hasUnsavedWork, initialSaveLife, type SaveEffect, type SaveEvent, type SaveLife, type SendRequest, type SurfaceContent } from "./saveLife";
import { createSerialQueue } from "./serialQueue";
import type { UnsentHolder, UnsentSaves } from "./unsentSaves";

export type { SurfaceContent } from "./saveLife";
export { UNSENT_RETRY_MS } from "./saveLife";

export const HISTORY_RECORD_MS = 500;

export interface EditorSurface {
  /** The formatted editor's tree and plain text; null when there is no editor. */
  read(): SurfaceContent | null;
  /** Puts a tree into the editor without a change event (footnotes renumbered, scroll position kept). */
  write(tree: ManuscriptNode): void;
}

/** A text the service did not take, as the device keeps it. */
export interface ParkedText {
  contentJson: unknown;
  contentText: string;
  expectedUpdatedAt: Date | null;
}

/**
 * Where saves that did not reach the service are kept on the device (and
 * replayed from there), so that they survive closing the window.
 */
export interface ParkedSaves {
  /** Resolves true once the text is kept on the device. */
  park?(entry: { documentId: string; contentJson: unknown; contentText: string; expectedUpdatedAt: Date | null }): Promise<boolean> | void;
  clear?(documentId: string): void;
  read?(documentId: string): Promise<ParkedText | undefined>;
  journal?(kind: "parked" | "conflict", details: Record<string, unknown>): void;
  /** An offline replay is running: it decides about parked texts meanwhile. */
  replaying?(): boolean;
  /** The service's id of a document made offline, once the replay created it. */
  realId?(documentId: string): string | undefined;
}

export interface SaveApi {
  saveContent(documentId: string, input: { contentJson: unknown; contentText: string; updatedAt?: string | Date | null }): Promise<SaveResult>;
}

export interface ConflictDialogs {
  confirm(request: { title: string; description?: string; confirmLabel?: string; cancelLabel?: string; destructive?: boolean }): Promise<boolean>;
}

export interface DocumentControllerDeps {
  documentId: string;
  /** The document's title now (for the conflict copy and the saved report). */
  title(): string;
  timers: EditorTimers;
  api: SaveApi;
  status: SaveStatusStore;
  dialogs: ConflictDialogs;
  log(line: string, error?: unknown): void;
  surface: EditorSurface;
  onContentSaved(report: ContentSavedReport): void;
  onContentParked(report: ContentParkedReport): void;
  onConflictCopy?(request: ConflictCopyRequest): Promise<void>;
  onChanged(): Promise<void> | void;
  /** An autosave reply said the service kept an automatic version. */
  onAutoVersion?(): void;
  parked?: ParkedSaves;
  /**
   * Unsent text shared with the other editors of the page: a document opened
   * while another editor holds unsent text of it shows that text and retries it.
   */
  unsent?: UnsentSaves;
  isOnline?(): boolean;
  /** The notes written into the Markdown of the source views (the document's annotations). */
  notes?(): readonly ManuscriptNote[];
}

export type EditorView = "formatted" | "hybrid" | "markup";

/** A source view's text changed from outside the view (a reload, a restore, a replace). */
export type SourceTextListener = (text: string, how: "restored" | "outside") => void;

export interface DocumentControllerState {
  canUndo: boolean;
  canRedo: boolean;
  words: number;
  chars: number;
  /** Bumped by every reload of the content (step "reloads and outside changes"). */
  reloadCounter: number;
  /** The view shown: the formatted surface, or one of the two Markdown source views. */
  view: EditorView;
}

export interface ReplacedDocument {
  id: string;
  title?: string;
  contentJson: string | unknown;
  contentText: string;
  updatedAt: string | Date;
}

export interface DocumentController {
  readonly state: Observable<DocumentControllerState>;
  /**
   * Opens the document (again): clears the pending save and record, loads the
   * stored tree unless the surface already shows it, and resets the history
   * once per document and reload counter.
   */
  open(document: EditorDocument, options: { writeSurface: boolean }): ManuscriptNode;
  /** A writer's change in the formatted view. */
  changed(): void;
  undo(): void;
  redo(): void;
  saveNow(quiet: boolean): Promise<void>;
  /** Sends a waiting save now and waits for every save queued so far. */
  flush(): Promise<void>;
  /**
   * The document's `updatedAt` changed: later than anything this editor knows
   * means someone else wrote, and the content reloads (true). Ignored while
   * the writer's own text is waiting to go out.
   */
  observeDocument(document: EditorDocument): boolean;
  /** Replace across documents changed this document on the service. */
  replaced(document: ReplacedDocument): void;
  /** A restored version is the document's text now, at the version the service gave it. */
  restored(tree: ManuscriptNode, reply: { updatedAt: Date | null; title?: string; scanState?: ScanState }): void;
  /** Sends held-back text again now (the page came back online, the window got focus). */
  retryUnsent(): void;
  /** True while text of this document has not reached the service: the leave-page guard. */
  hasUnsavedWork(): boolean;
  /** True while text of this document is neither on the service nor kept on the device: the close question. */
  hasUnkeptWork(): boolean;
  /**
   * Looks for a parked copy of the document on the device and, when the
   * editor holds nothing of its own, shows it and sends it on the version it
   * was based on (a newer text elsewhere opens the conflict dialog).
   */
  adoptParked(): Promise<void>;
  readonly savePending: boolean;
  readonly changeCount: number;
  readonly knownUpdatedAt: Date | null;
  /** The save life as it is now (for tests and diagnostics). */
  readonly saveLife: SaveLife;
  /**
   * Shows another view. To a source view the Markdown is made from the
   * formatted surface (no save); back to the formatted view the Markdown is
   * read into the surface and saved at once.
   */
  switchView(view: EditorView): void;
  /** The Markdown text of the source views (as last typed or made). */
  readonly sourceText: string;
  /** A writer's change of the Markdown text in a source view. */
  sourceChanged(text: string): void;
  /** The source view lost the focus: a changed text is saved at once. */
  leaveSource(): Promise<void>;
  /** The document as the writer sees it now, unsaved edits of a source view included. */
  currentContent(): SurfaceContent | null;
  /** Reads a source text into the formatted surface now (no save), so that tree positions refer to it. */
  readSourceIntoSurface(text: string): void;
  /** Tells the source view when its text is replaced from outside. */
  onSourceText(listener: SourceTextListener): () => void;
  /** Mounted again after a dispose (React's strict mode runs effects twice). */
  resume(): void;
  /**
   * The editor goes away. A save still waiting for its timer goes out now
   * rather than being dropped, and text the service has not taken keeps
   * being retried until it has (or conflicts).
   */
  dispose(): void;
}

export function formattedSnapshot(content: SurfaceContent): Snapshot {
  return { surface: "formatted", contentJson: content.contentJson, contentText: content.contentText };
}

export function createDocumentController(deps: DocumentControllerDeps): DocumentController {
  const { documentId, timers, api, status, log } = deps;
  // Reading a long chapter's tree and text costs tens of milliseconds, so a
  // read is kept until the next change or write: the save after a history
  // record sends what the record read.
  let readCache: { at: number; content: SurfaceContent } | null = null;
  const surface: EditorSurface = {
    read() {
      if (readCache && readCache.at === changeCount) return readCache.content;
      // In a source view the Markdown is the newest text: it goes into the
      // formatted surface before the surface is read.
      if (inSource() && sourceDirty) {
        deps.surface.write(markdownToManuscript(markdown).tree);
        sourceDirty = false;
      }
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
  const state: Observable<DocumentControllerState> = observable<DocumentControllerState>({ canUndo: false, canRedo: false, words: 0, chars: 0, reloadCounter: 0, view: "formatted" });
  const recordTimer = restartableTimer(timers);
  const saveTimer = restartableTimer(timers);
  const retryTimer = restartableTimer(timers);
  const queue = createSerialQueue();
  const online = () => deps.isOnline?.() ?? true;

  let life: SaveLife = initialSaveLife;
  // The unsent text last kept on the device, and the write of it under way.
  let keptContent: SurfaceContent | null = null;
  let parking: Promise<void> = Promise.resolve();
  // A document made offline is saved under the service's id once the replay created it.
  const target = () => deps.parked?.realId?.(documentId) ?? documentId;
  const holder: UnsentHolder = { handOver: () => void dispatch({ type: "unsentHandedOver" }) };
  let openedFor: string | null = null;
  let restoring = false;
  let changeCount = 0;
  // The source views' Markdown, the text last saved from it, and whether the
  // formatted surface is behind it.
  let markdown = "";
  let lastSavedMarkdown = "";
  let sourceDirty = false;
  const sourceListeners = new Set<SourceTextListener>();
  const inSource = () => state.get().view !== "formatted";
  const notes = () => deps.notes?.() ?? [];

  /** Puts a new Markdown text into the source views (not a writer's change). */
  function showSource(text: string, asSaved: boolean, how: "restored" | "outside" = "outside") {
    markdown = text;
    if (asSaved) lastSavedMarkdown = text;
    for (const listener of sourceListeners) listener(text, how);
  }

  // ---- the save life's shell: events in, effects carried out ----------

  function dispatch(event: SaveEvent): SaveEffect[] {
    const next = advance(life, event);
    life = next.state;
    for (const effect of next.effects) perform(effect);
    return next.effects;
  }

  function perform(effect: SaveEffect): void {
    switch (effect.type) {
      case "armSaveTimer":
        saveTimer.start(() => void dispatch({ type: "saveDue" }), effect.ms);
        return;
      case "cancelSaveTimer":
        saveTimer.stop();
        return;
      case "armRetryTimer":
        retryTimer.start(() => void dispatch({ type: "retryDue", busy: queue.busy }), effect.ms);
        return;
      case "cancelRetryTimer":
        retryTimer.stop();
        return;
      case "sendCurrent": {
        if (inSource()) lastSavedMarkdown = markdown;
        const content = surface.read();
        if (content) void send({ content, kind: effect.kind, quiet: effect.quiet });
        return;
      }
      case "send":
        void send(effect.request);
        return;
      case "report":
        status.report(effect.report.phase, effect.report.scope, effect.report.message, effect.report.quiet);
        return;
      case "log":
        log(effect.line, effect.error);
        return;
      case "journal":
        deps.parked?.journal?.(effect.kind, { documentId, ...effect.details });
        return;
      case "park": {
        const { contentJson, contentText } = effect.content;
        const kept = deps.parked?.park?.({ documentId: target(), contentJson, contentText, expectedUpdatedAt: effect.expected });
        const content = effect.content;
        parking = parking.then(async () => {
          if ((await kept) === true) keptContent = content;
        });
        deps.unsent?.keep(documentId, holder, { content: effect.content, expected: effect.expected });
        deps.onContentParked({ documentId, contentJson, contentText });
        return;
      }
      case "clearParked":
        keptContent = null;
        deps.parked?.clear?.(target());
        deps.unsent?.clear(documentId, holder);
        return;
      case "contentSaved":
        deps.onContentSaved({
          documentId,
          contentJson: effect.content.contentJson,
          contentText: effect.content.contentText,
          title: effect.title ?? deps.title(),
          updatedAt: effect.updatedAt,
          ...(effect.scanState ? { scanState: effect.scanState } : {}),
        });
        return;
      case "autoVersion":
        deps.onAutoVersion?.();
        return;
      case "openConflictDialog":
        // The text is the dialog's to settle now, not unsent text another editor should take over.
        deps.unsent?.clear(documentId, holder);
        void deps.dialogs.confirm(conflictDialog(effect.writtenBy)).then((reloadLatest) => void dispatch({ type: "conflictAnswered", reloadLatest }));
        return;
      case "settleConflict":
        void settleConflict(effect);
        return;
      case "reload":
        state.set((current) => ({ ...current, reloadCounter: current.reloadCounter + 1 }));
        return;
    }
  }

  function send(request: SendRequest): Promise<void> {
    return queue.run(async () => {
      const expected = expectedFor(life, request);
      if (!request.quiet) status.report("saving", "document");
      let result: SaveResult;
      try {
        result = await api.saveContent(target(), { contentJson: request.content.contentJson, contentText: request.content.contentText, updatedAt: expected });
      } catch (error) {
        dispatch({ type: "saveFailed", send: request, expected, error, online: online() });
        return;
      }
      dispatch({ type: "saveAnswered", send: request, expected, result, online: online() });
    });
  }

  async function settleConflict(effect: Extract<SaveEffect, { type: "settleConflict" }>) {
    const latest = (effect.readTyped ? surface.read() : null) ?? effect.held;
    let reload = false;
    try {
      if (!effect.reloadLatest) {
        // Nowhere to keep a copy (the project brief): the text stays in the editor, unsaved.
        if (!deps.onConflictCopy || !latest) return;
        try {
          await deps.onConflictCopy({ documentId, title: conflictCopyTitle(new Date(timers.now()), deps.title()), contentJson: latest.contentJson, contentText: latest.contentText });
        } catch (error) {
          // The copy was not made: keep the text in the editor rather than reload over it.
          log("Could not keep the conflicting version", error);
          return;
        }
      }
      await deps.onChanged();
      reload = true;
    } finally {
      dispatch({ type: "conflictSettled", reload });
    }
  }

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
    if (inSource()) {
      history.record({ surface: "markdown", markdownText: markdown });
      publish(content?.contentText);
      return;
    }
    if (!content) return;
    history.record(formattedSnapshot(content));
    publish(content.contentText);
  }

  function restoreSnapshot(snapshot: Snapshot) {
    restoring = true;
    try {
      dispatch({ type: "scheduleDropped" });
      const tree = snapshot.surface === "formatted" ? snapshot.contentJson : markdownToManuscript(snapshot.markdownText).tree;
      surface.write(tree);
      if (inSource()) showSource(snapshot.surface === "markdown" ? snapshot.markdownText : manuscriptToMarkdown(tree, notes()), true, "restored");
    } finally {
      restoring = false;
    }
    const content = surface.read();
    publish(content?.contentText ?? "");
    // A source view's restore is saved quietly.
    if (content) void send({ content, kind: "other", quiet: inSource() });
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

  function saveNow(quiet: boolean): Promise<void> {
    dispatch({ type: "scheduleDropped" });
    const content = surface.read();
    if (!content) return Promise.resolve();
    return send({ content, kind: "other", quiet });
  }

  // ---- opening and reloads -------------------------------------------

  function open(document: EditorDocument, options: { writeSurface: boolean }): ManuscriptNode {
    dispatch({ type: "loaded", updatedAt: document.updatedAt, how: "opened" });
    recordTimer.stop();
    // Text of this document that another editor could not send is the newest
    // text there is: show it, and send it on the version it was based on.
    const unsent = deps.unsent?.takeOver(documentId, holder);
    if (unsent) dispatch({ type: "unsentTakenOver", unsent });
    const tree = unsent ? unsent.content.contentJson : parseStoredTree(document.contentJson, document.contentText);
    if (options.writeSurface || unsent) surface.write(tree);
    const key = `${document.id}:${state.get().reloadCounter}`;
    sourceDirty = false;
    const content = surface.read();
    if (inSource()) showSource(manuscriptToMarkdown(content?.contentJson ?? tree, notes()), true);
    if (openedFor !== key) {
      openedFor = key;
      history.reset(inSource() ? { surface: "markdown", markdownText: markdown } : formattedSnapshot(content ?? { contentJson: tree, contentText: document.contentText }));
    }
    publish(content?.contentText ?? unsent?.content.contentText ?? document.contentText);
    return tree;
  }

  const holdsOwnText = () => life.scheduled !== null || life.unsent !== null || life.dialogOpen || queue.busy || life.disposed;

  async function adoptParked(): Promise<void> {
    const read = deps.parked?.read;
    if (!read || documentId.startsWith("local:") || holdsOwnText() || deps.parked?.replaying?.()) return;
    let parked: ParkedText | undefined;
    try {
      parked = await read(target());
    } catch {
      return;
    }
    // The writer may have typed while the device was read: their text is newer.
    if (!parked || holdsOwnText()) return;
    const tree = parseStoredTree(typeof parked.contentJson === "string" ? parked.contentJson : JSON.stringify(parked.contentJson), parked.contentText);
    surface.write(tree);
    const content: SurfaceContent = { contentJson: tree, contentText: parked.contentText };
    keptContent = content;
    if (inSource()) showSource(manuscriptToMarkdown(tree, notes()), true, "outside");
    recordNow();
    dispatch({ type: "unsentTakenOver", unsent: { content, expected: parked.expectedUpdatedAt } });
    dispatch({ type: "retryDue", busy: queue.busy });
  }

  function observeDocument(document: EditorDocument): boolean {
    if (document.id !== documentId) return false;
    const effects = dispatch({ type: "documentSeen", updatedAt: document.updatedAt, client: document.connectorActivity?.client ?? null, busy: queue.busy });
    return effects.some((effect) => effect.type === "reload");
  }

  function replaced(document: ReplacedDocument) {
    if (document.id !== documentId) return;
    const updatedAt = document.updatedAt instanceof Date ? document.updatedAt : new Date(document.updatedAt);
    dispatch({ type: "loaded", updatedAt, how: "replaced" });
    recordTimer.stop();
    const contentJson = typeof document.contentJson === "string" ? document.contentJson : JSON.stringify(document.contentJson);
    surface.write(parseStoredTree(contentJson, document.contentText));
    changeCount += 1;
    sourceDirty = false;
    const content = surface.read();
    if (content && inSource()) showSource(manuscriptToMarkdown(content.contentJson, notes()), true);
    if (content) {
      // One step back brings the text from before the replacement.
      history.record(formattedSnapshot(content));
      publish(content.contentText);
      deps.onContentSaved({ documentId, contentJson: content.contentJson, contentText: content.contentText, title: document.title ?? deps.title(), updatedAt });
    }
  }

  function restored(tree: ManuscriptNode, reply: { updatedAt: Date | null; title?: string; scanState?: ScanState }) {
    dispatch({ type: "loaded", updatedAt: reply.updatedAt, how: "restored" });
    recordTimer.stop();
    surface.write(tree);
    changeCount += 1;
    sourceDirty = false;
    const content = surface.read() ?? { contentJson: tree, contentText: "" };
    if (inSource()) showSource(manuscriptToMarkdown(content.contentJson, notes()), true);
    history.record(formattedSnapshot(content));
    publish(content.contentText);
    deps.onContentSaved({
      documentId,
      contentJson: content.contentJson,
      contentText: content.contentText,
      title: reply.title ?? deps.title(),
      updatedAt: reply.updatedAt ?? life.known ?? new Date(timers.now()),
      ...(reply.scanState ? { scanState: reply.scanState } : {}),
    });
  }

  function switchView(view: EditorView) {
    const from = state.get().view;
    if (view === from) return;
    if (from === "formatted") {
      // The pending record belongs to the formatted text.
      if (recordTimer.pending) recordNow();
      const content = surface.read();
      state.set((current) => ({ ...current, view }));
      showSource(content ? manuscriptToMarkdown(content.contentJson, notes()) : "", true);
      return;
    }
    if (view !== "formatted") {
      state.set((current) => ({ ...current, view }));
      return;
    }
    if (recordTimer.pending) recordNow();
    // Back to the formatted surface. Unchanged Markdown leaves the tree as it
    // was (nothing of it is lost to the round trip) and saves nothing;
    // changed Markdown becomes the tree and is saved at once.
    if (!sourceDirty && markdown === lastSavedMarkdown) {
      state.set((current) => ({ ...current, view }));
      return;
    }
    dispatch({ type: "scheduleDropped" });
    lastSavedMarkdown = markdown;
    const tree = markdownToManuscript(markdown).tree;
    surface.write(tree);
    sourceDirty = false;
    changeCount += 1;
    state.set((current) => ({ ...current, view }));
    const content = surface.read();
    if (content) {
      publish(content.contentText);
      void send({ content, kind: "other", quiet: false });
    }
  }

  return {
    state,
    open,
    switchView,
    get sourceText() {
      return markdown;
    },
    sourceChanged(text: string) {
      if (life.disposed || !inSource()) return;
      markdown = text;
      sourceDirty = true;
      changeCount += 1;
      if (!restoring) recordTimer.start(recordNow, HISTORY_RECORD_MS);
      dispatch({ type: "changed", now: timers.now(), source: true });
    },
    async leaveSource() {
      if (!inSource() || (markdown === lastSavedMarkdown && !sourceDirty)) return;
      lastSavedMarkdown = markdown;
      await saveNow(false);
    },
    currentContent: () => surface.read(),
    readSourceIntoSurface(text: string) {
      if (!inSource()) return;
      surface.write(markdownToManuscript(text).tree);
      if (text === markdown) sourceDirty = false;
    },
    onSourceText(listener: SourceTextListener) {
      sourceListeners.add(listener);
      return () => sourceListeners.delete(listener);
    },
    changed() {
      if (life.disposed) return;
      changeCount += 1;
      if (!restoring) recordTimer.start(recordNow, HISTORY_RECORD_MS);
      dispatch({ type: "changed", now: timers.now() });
    },
    undo: () => step("undo"),
    redo: () => step("redo"),
    saveNow,
    async flush(): Promise<void> {
      if (life.scheduled) void saveNow(true);
      await queue.idle();
      await parking;
    },
    observeDocument,
    replaced,
    restored,
    retryUnsent() {
      dispatch({ type: "retryDue", busy: queue.busy });
    },
    hasUnsavedWork: () => hasUnsavedWork(life, queue.busy),
    hasUnkeptWork: () => life.scheduled !== null || queue.busy || life.dialogOpen || (life.unsent !== null && life.unsent.content !== keptContent),
    adoptParked,
    get savePending() {
      return life.scheduled !== null;
    },
    get changeCount() {
      return changeCount;
    },
    get knownUpdatedAt() {
      return life.known;
    },
    get saveLife() {
      return life;
    },
    resume() {
      dispatch({ type: "resumed" });
    },
    dispose() {
      if (life.disposed) return;
      dispatch({ type: "disposed" });
      recordTimer.stop();
    },
  };
}
