// One open document in the centre pane: the header, the formatted surface,
// the footer and the version sheet, around the framework-free controller that
// owns history, saving, conflicts and reloads. Typing never re-renders this
// component: the surface reports to the controller, and only the header's history
// buttons and the footer's counts follow the controller's state.

import type { Editor, JSONContent } from "@tiptap/core";
import { useLingui } from "@lingui/react/macro";
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { manuscriptPlainText, parseStoredTree, renumberFootnoteLabels, type ManuscriptNode } from "../manuscript";
import { useObservable } from "../lib/useObservable";
import { closeFlushes } from "../native/closeFlush";
import { FormattedView, useFormattedEditor } from "./formatted";
import { selectedEditorText } from "./formatted/selectionText";
import { EditorFooter } from "./parts/EditorFooter";
import { AssistantActions, askAboutSelection, handOffLanguage } from "./parts/AssistantActions";
import { EditorHeader } from "./parts/EditorHeader";
import { VersionSheetView } from "./parts/VersionSheetView";
import { CompareView } from "./compare/CompareView";
import { placeholderFor, isDefaultFirstDocumentTitle, sourcePlaceholderFor } from "./placeholders";
import { locateExcerpt } from "./reveal/excerpt";
import { rangeOverText, selectAndReveal } from "./reveal/pageSelection";
import { DEFAULT_TYPOGRAPHY, surfaceVariables } from "./typography";
import { useEditorPane, type EditorPane, type SourceSurfacePreferences } from "./pane";
import { anchorNote } from "./hybrid/noteAnchor";
import { createDocumentController, type EditorSurface, type ReplacedDocument, type SurfaceContent } from "./document/documentController";
import { pageUnsentSaves } from "./document/unsentSaves";
import { deviceParking } from "./document/deviceParking";
import { editorHooks } from "../workspace/device/pageDevice";
import { OFFLINE_FLUSHED_EVENT } from "../workspace/device/replayRunner";
import type { EditorTimers } from "./timing";
import type { EditorDocument, RevealRequest } from "./types";
import { createVersions, type VersionsController } from "./versions/versionsController";
import { SourceView, type SourceHandle } from "./views/SourceView";
import { ViewSwitch } from "./views/ViewSwitch";
import { FindBar } from "./find/FindBar";
import { useFind } from "./find/useFind";
import { Icon } from "../lib/icons";
import type { EditorView } from "./document/documentController";
import { movedNotes } from "./formatted/noteTracking";
import { askAboutPassage, ScanButton, startScan, useRescanWords } from "../scan/ScanButton";
import { scanLanguage } from "../scan/scanPrompts";

/** How long a revealed passage stays selected. */
export const REVEAL_HOLD_MS = 1800;
/** How many more animation frames an excerpt is looked for after the first try. */
export const REVEAL_RETRY_FRAMES = 8;

export const DOCUMENTS_REPLACED_EVENT = "penwold:documents-replaced";
export { OFFLINE_FLUSHED_EVENT };

function readEditor(editor: Editor | null): SurfaceContent | null {
  if (!editor) return null;
  try {
    const tree = editor.state.doc.toJSON() as ManuscriptNode;
    return { contentJson: tree, contentText: manuscriptPlainText(tree) };
  } catch {
    return null;
  }
}

function writeEditor(editor: Editor | null, tree: ManuscriptNode, scroller: HTMLElement | null) {
  if (!editor || editor.isDestroyed) return;
  const top = scroller?.scrollTop ?? 0;
  editor.commands.setContent(tree as JSONContent, { emitUpdate: false });
  renumberFootnoteLabels(editor.view);
  if (scroller) scroller.scrollTop = top;
}

const DEFAULT_SOURCE_SURFACE: SourceSurfacePreferences = { paragraphStyle: "book", showParagraphNumbers: false, showSpaces: false, showBlockEndMarks: false };

/** The id in the reply to a created note: the id itself, or a record carrying it. */
function noteIdOf(reply: unknown): string | null {
  if (typeof reply === "string" && reply !== "") return reply;
  if (reply && typeof reply === "object" && typeof (reply as { id?: unknown }).id === "string") return (reply as { id: string }).id || null;
  return null;
}

/** Elements a press on the writing surface leaves alone. */
const INTERACTIVE = "button, input, textarea, select, a, [role='button'], [contenteditable='true'], [contenteditable=''], .penwold-version-sheet";

/** The pane with the document being shown (kept while a newer body is on its way). */
type ShownPane = EditorPane & { document: EditorDocument };

export function OpenDocument({ document: doc }: { document: EditorDocument }) {
  const pane = useEditorPane();
  const props: ShownPane = { ...pane, document: doc };
  const live = useRef(props);
  live.current = props;
  // The text selected in whichever view is shown, as last reported.
  const selectionText = useRef("");
  const askAbout = (selection: string) => live.current.onAskAssistant?.(askAboutSelection(selection, handOffLanguage(live.current.projectLanguage, live.current.detectedLanguage)));
  const editorRef = useRef<Editor | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const { timers, dialogs } = props;

  // The writer's edits in the formatted view since the notes' positions were
  // last saved; after a save the notes' passages as the marks followed them.
  const notesDirty = useRef(false);
  const followNotes = () => {
    const current = editorRef.current;
    if (!notesDirty.current || !current || current.isDestroyed) return;
    notesDirty.current = false;
    const moves = movedNotes(current.state, live.current.annotations);
    if (moves.length > 0) live.current.onMoveAnnotations?.(moves);
  };
  // The last selection the active view reported (the Scan button's and the assistant's target).
  const reportSelection = (text: string) => {
    selectionText.current = text;
    live.current.onTextSelectionChange(text);
  };

  const [initialTree] = useState(() => parseStoredTree(doc.contentJson, doc.contentText));
  const [runtime] = useState(() => {
    const surface: EditorSurface = {
      read: () => readEditor(editorRef.current),
      write: (tree) => writeEditor(editorRef.current, tree, scroller.current),
    };
    let versions: VersionsController | null = null;
    const controller = createDocumentController({
      documentId: doc.id,
      title: () => live.current.document.title,
      timers,
      api: props.api,
      status: props.status,
      dialogs,
      log: (line, error) => live.current.log(line, error),
      surface,
      onContentSaved: (report) => {
        live.current.onContentSaved(report);
        followNotes();
      },
      onContentParked: (report) => live.current.onContentParked(report),
      ...(props.onConflictCopy ? { onConflictCopy: (request) => live.current.onConflictCopy?.(request) ?? Promise.resolve() } : {}),
      onChanged: () => live.current.onChanged(),
      onAutoVersion: () => void versions?.refetch(),
      unsent: pageUnsentSaves,
      parked: deviceParking(),
      isOnline: () => (typeof navigator === "undefined" ? true : navigator.onLine !== false),
      notes: () => live.current.annotations,
    });
    versions = createVersions({
      documentId: doc.id,
      versionCount: doc.versionCount,
      api: props.api,
      status: props.status,
      log: (line, error) => live.current.log(line, error),
      dialogs,
      timers,
      flushSaves: () => controller.flush(),
      restored: (tree, reply) => controller.restored(tree, reply),
      onChanged: () => live.current.onChanged(),
      currentTree: () => controller.currentContent()?.contentJson ?? null,
      copyText: async (text) => {
        if (navigator.clipboard?.writeText) await navigator.clipboard.writeText(text);
        else throw new Error("No clipboard");
      },
    });
    return { controller, versions };
  });
  const { controller, versions } = runtime;

  const placeholder = placeholderFor(props.editorMode, doc.title);
  // The find bar's hooks, filled once it exists (the formatted editor is made first).
  const findChanged = useRef<() => void>(() => undefined);
  const openFind = useRef<() => void>(() => undefined);
  const editor = useFormattedEditor({
    initialContent: initialTree as JSONContent,
    placeholder,
    keepPlaceholderWithMarks: isDefaultFirstDocumentTitle(doc.title),
    onChange: () => {
      notesDirty.current = true;
      controller.changed();
      findChanged.current();
    },
    onSelectionText: reportSelection,
    keys: { undo: controller.undo, redo: controller.redo, find: () => openFind.current() },
  });
  editorRef.current = editor;

  // Opening, and every reload the controller asks for.
  useEffect(() => {
    const reopen = (writeSurface: boolean) => {
      controller.open(live.current.document, { writeSurface });
      versions.closeSheet();
      versions.closeComparison();
      reportSelection("");
      notesDirty.current = false;
      const current = editorRef.current;
      if (current && !current.isDestroyed) current.commands.clearSearchHighlight();
      void versions.refetch();
    };
    controller.resume();
    versions.resume();
    reopen(false);
    let seen = controller.state.get().reloadCounter;
    const stop = controller.state.subscribe(() => {
      const counter = controller.state.get().reloadCounter;
      if (counter === seen) return;
      seen = counter;
      reopen(true);
    });
    return () => {
      stop();
      controller.dispose();
      versions.dispose();
    };
  }, [controller, versions]);

  // Someone else's newer text.
  const updatedAt = doc.updatedAt instanceof Date ? doc.updatedAt.getTime() : Date.parse(String(doc.updatedAt));
  useEffect(() => {
    controller.observeDocument(live.current.document);
  }, [controller, updatedAt]);

  // The window's events: replaced texts, coming back online, focus, the leave-page guard.
  useEffect(() => {
    const onReplaced = (event: Event) => {
      const list = (event as CustomEvent<{ documents?: ReplacedDocument[] }>).detail?.documents;
      const mine = Array.isArray(list) ? list.find((d) => d?.id === doc.id) : undefined;
      if (mine) controller.replaced(mine);
    };
    const retry = () => {
      controller.retryUnsent();
      void controller.adoptParked();
    };
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (!controller.hasUnsavedWork()) return;
      event.preventDefault();
      event.returnValue = "";
    };
    // The replay leaves this document's texts to this editor; a parked copy shows and goes out from here.
    const unhook = editorHooks.register({ documentId: doc.id, typing: () => controller.savePending });
    void controller.adoptParked();
    window.addEventListener(DOCUMENTS_REPLACED_EVENT, onReplaced);
    window.addEventListener("online", retry);
    window.addEventListener("focus", retry);
    window.addEventListener(OFFLINE_FLUSHED_EVENT, retry);
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => {
      unhook();
      window.removeEventListener(DOCUMENTS_REPLACED_EVENT, onReplaced);
      window.removeEventListener("online", retry);
      window.removeEventListener("focus", retry);
      window.removeEventListener(OFFLINE_FLUSHED_EVENT, retry);
      window.removeEventListener("beforeunload", onBeforeUnload);
    };
  }, [controller, doc.id]);

  // The desktop window's close and Quit: waiting saves go out first. Text
  // still unsent when the editor goes away keeps its flush until it is sent.
  useEffect(() => {
    let mounted = true;
    const unregister = closeFlushes.register(async () => {
      controller.retryUnsent();
      await controller.flush();
      // Text kept on the device is safe: it goes out on the next start.
      const unsent = controller.hasUnkeptWork();
      if (!mounted && !unsent) unregister();
      return unsent;
    });
    return () => {
      mounted = false;
      if (!controller.hasUnsavedWork()) unregister();
    };
  }, [controller]);

  useReveal(editor, doc.id, props.revealRequest, timers);

  // The writer's view: read once, when the formatted surface first exists.
  const source = useRef<SourceHandle>(null);
  const initialView = useRef(false);
  useEffect(() => {
    if (!editor || initialView.current) return;
    initialView.current = true;
    const wanted = live.current.editorViewMode ?? "formatted";
    if (wanted !== "formatted") controller.switchView(wanted);
  }, [editor, controller]);
  const switchView = useCallback(
    (next: EditorView) => {
      if (next === controller.state.get().view || !editorRef.current) return;
      live.current.onEditorViewModeChange?.(next);
      controller.switchView(next);
    },
    [controller],
  );

  const onSurfaceMouseDown = useCallback((event: ReactMouseEvent) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (!(target instanceof Element) || target.closest(INTERACTIVE)) return;
    const current = editorRef.current;
    if (!current || current.isDestroyed) return;
    event.preventDefault();
    if (controller.state.get().view !== "formatted") source.current?.focusEnd();
    else current.commands.focus("end");
  }, [controller]);

  const onRename = useCallback(
    (title: string) => {
      void Promise.resolve(live.current.onRename(doc.id, title)).catch((error: unknown) => {
        live.current.log("Could not rename document", error);
        live.current.status.report("error", "document", "Could not rename document");
      });
    },
    [doc.id],
  );

  const history = { canUndo: false, canRedo: false, undo: controller.undo, redo: controller.redo };
  const controllerState = useObservable(controller.state);
  history.canUndo = controllerState.canUndo;
  history.canRedo = controllerState.canRedo;
  const { sheet, comparison, versions: versionList } = useObservable(versions.state);
  const view = controllerState.view;
  const find = useFind({ documentId: doc.id, editor, view, controller, source, revealRequest: props.revealRequest, timers });
  findChanged.current = find.notifyChanged;
  openFind.current = find.openBar;
  const { t } = useLingui();
  const typography = props.typography ?? DEFAULT_TYPOGRAPHY;

  // A note chosen in the hybrid view: the text is read into the formatted
  // surface first, so that the range refers to the current tree.
  const addNoteFromSource = useCallback(
    async (request: { text: string; selected: string; occurrence: number; body: string }): Promise<string | null> => {
      const current = editorRef.current;
      const add = live.current.onAddAnnotation;
      if (!current || current.isDestroyed || !add) return null;
      controller.readSourceIntoSurface(request.text);
      const found = anchorNote(current.state.doc, request.selected, request.occurrence);
      if (!found) {
        live.current.status.report("error", "document", "Could not anchor the note to that selection. Try selecting whole words.");
        return null;
      }
      const reply = await add({ rangeFrom: found.from, rangeTo: found.to, quote: found.quote, body: request.body });
      return noteIdOf(reply);
    },
    [controller],
  );
  // The formatted view is read at once; the source views report theirs.
  const currentSelection = () => {
    const current = editorRef.current;
    return view === "formatted" && current && !current.isDestroyed ? selectedEditorText(current) : selectionText.current;
  };
  const rescanWords = useRescanWords();
  const words = useRef(rescanWords);
  words.current = rescanWords;
  // The context menu's Scan and Ask entries, one object for the editor's life
  // (a new one each render would disturb the menu's surface as the writer types).
  const [assistantMenu] = useState(() => ({
    canAsk: true,
    scan: (selection: string) =>
      void startScan({
        selectedText: selection,
        scanState: live.current.document.scanState,
        isBrief: live.current.editorMode === "projectBrief",
        projectLanguage: live.current.projectLanguage,
        detectedLanguage: live.current.detectedLanguage,
        confirm: (request) => live.current.dialogs.confirm(request),
        onReviewRequest: (request) => live.current.onReviewRequest?.(request),
        words: words.current,
      }),
    ask: (selection: string) =>
      live.current.onReviewRequest?.(askAboutPassage(selection, scanLanguage(live.current.projectLanguage, live.current.detectedLanguage))),
  }));

  return (
    <div className={`penwold-editor-pane${props.isMobileEditorFocused ? " is-mobile-focused" : ""}${props.isFocusMode ? " is-focus-mode" : ""}`} data-document-id={doc.id}>
      <div className="penwold-editor-scroll" ref={scroller}>
        <div className="penwold-editor-column">
          <EditorHeader
            editorMode={props.editorMode}
            title={doc.title}
            onRename={onRename}
            projectLanguage={props.projectLanguage}
            detectedLanguage={props.detectedLanguage}
            onProjectLanguageChange={props.onProjectLanguageChange}
            history={controller.state}
            onUndo={controller.undo}
            onRedo={controller.redo}
            isFocusMode={props.isFocusMode}
            onFocusModeChange={props.onFocusModeChange}
            slots={{
              viewSwitch: <ViewSwitch view={view} onSwitch={switchView} />,
              ...(props.openWritingPreferences
                ? {
                    preferences: (
                      <button type="button" className="penwold-editor-tool" aria-label={t`Writing preferences`} title={t`Writing preferences`} onClick={props.openWritingPreferences}>
                        <Icon name="typography" />
                      </button>
                    ),
                  }
                : {}),
              ...(props.onAskAssistant ? { assistant: <AssistantActions onAsk={() => askAbout(currentSelection())} /> } : {}),
              find: (
                <button type="button" className="penwold-editor-tool" aria-label={t`Find and replace`} title={t`Find and replace`} aria-pressed={find.open} onClick={find.toggle}>
                  <Icon name="find" />
                </button>
              ),
              ...(props.onReviewRequest
                ? {
                    assistant: (
                      <ScanButton
                        selectedText={() => selectionText.current}
                        scanState={doc.scanState}
                        isBrief={props.editorMode === "projectBrief"}
                        projectLanguage={props.projectLanguage}
                        detectedLanguage={props.detectedLanguage}
                        confirm={(request) => dialogs.confirm(request)}
                        onReviewRequest={(request) => live.current.onReviewRequest?.(request)}
                      />
                    ),
                  }
                : {}),
            }}
          />
          {find.open && !props.isMobileEditorFocused && <FindBar {...find.bar} />}
          <div
            className="penwold-writing-surface"
            data-penwold-writing-surface=""
            data-view={view}
            style={surfaceVariables(typography) as React.CSSProperties}
            data-paragraph-style={view === "formatted" ? typography.paragraphStyle : "web"}
            data-show-paragraph-numbers={view === "formatted" && typography.showParagraphNumbers ? "true" : "false"}
            onMouseDown={onSurfaceMouseDown}
          >
            {view !== "formatted" && (
              <SourceView
                key={`${doc.id}:${view}`}
                ref={source}
                view={view}
                controller={controller}
                placeholder={sourcePlaceholderFor(doc.title)}
                pasteMode={props.markupPasteMode ?? "paragraphs"}
                surface={props.sourceSurface ?? DEFAULT_SOURCE_SURFACE}
                annotations={props.annotations}
                {...(props.onAddAnnotation ? { onAddNote: addNoteFromSource } : {})}
                history={history}
                prompt={(request) => dialogs.prompt(request)}
                onSwitch={switchView}
                onSelectionText={reportSelection}
                {...(props.onUpdateAnnotation ? { onUpdateAnnotation: async (id: string, body: string) => void (await live.current.onUpdateAnnotation?.(id, body)) } : {})}
                search={find.search}
                onTextChanged={find.notifyChanged}
              />
            )}
            {/* The formatted surface always holds the tree; the source views write into it when they save. */}
            <div className="penwold-formatted-holder" hidden={view !== "formatted"}>
            <FormattedView
              editor={editor}
              history={history}
              annotations={props.annotations}
              prompt={(request) => dialogs.prompt(request)}
              {...(props.onAddAnnotation ? { onAddAnnotation: (input: Parameters<NonNullable<EditorPane["onAddAnnotation"]>>[0]) => live.current.onAddAnnotation?.(input) } : {})}
              {...(props.onUpdateAnnotation ? { onUpdateAnnotation: (id: string, body: string) => live.current.onUpdateAnnotation?.(id, body) } : {})}
              showSpaces={typography.showSpaces}
              showBlockEndMarks={typography.showBlockEndMarks}
              {...(props.openWritingPreferences ? { openWritingPreferences: props.openWritingPreferences } : {})}
              isMobileEditorFocused={props.isMobileEditorFocused}
              onMobileEditorFocusChange={props.onMobileEditorFocusChange}
              views={{ current: view, switchTo: switchView }}
              {...(props.onReviewRequest || props.onAskAssistant
                ? {
                    assistant: {
                      canAsk: true,
                      ...(props.onReviewRequest ? { scan: assistantMenu.scan } : {}),
                      ask: props.onAskAssistant ? askAbout : assistantMenu.ask,
                    },
                  }
                : {})}
            />
            </div>
          </div>
        </div>
      </div>
      <EditorFooter
        counts={controller.state}
        versions={versions}
      />
      {sheet && (
        <VersionSheetView
          sheet={sheet}
          versions={versionList}
          onClose={versions.closeSheet}
          onCopy={() => void versions.copyMarkup()}
          onRestore={() => void versions.restore()}
          onCompare={(other) => versions.compare(sheet.version, other)}
        />
      )}
      {comparison && <CompareView comparison={comparison} onClose={versions.closeComparison} onRestore={() => void versions.restoreFromComparison()} />}
      {props.tips}
    </div>
  );
}

/** Reveal requests: a query is highlighted; an excerpt is found in the text and selected. */
function useReveal(editor: Editor | null, documentId: string, request: RevealRequest | null, timers: EditorTimers) {
  useEffect(() => {
    if (!request || request.documentId !== documentId || !editor || editor.isDestroyed) return;
    let frame: unknown = null;
    let hold: unknown = null;
    let done = false;
    const complete = (found: boolean) => {
      if (done) return;
      done = true;
      request.onComplete?.(found);
    };
    const query = request.query?.text ?? "";
    if (query.trim() !== "") {
      // The find bar takes the revealed search over when it opens.
      revealedSearches.set(documentId, { query, ordinal: request.query?.ordinal ?? 0 });
      complete(true);
      editor.commands.setSearchHighlight({ query, activeIndex: request.query?.ordinal ?? 0 });
      frame = timers.requestFrame(() => {
        const active = editor.view.dom.querySelector(".penwold-search-match-active");
        active?.scrollIntoView?.({ block: "center", behavior: "smooth" });
      });
      return () => {
        if (frame !== null) timers.cancelFrame(frame);
      };
    }
    const excerpt = request.excerpt ?? "";
    if (excerpt.trim() === "") return;
    let tries = 0;
    const attempt = () => {
      frame = null;
      if (editor.isDestroyed) return;
      const root = editor.view.dom;
      const found = locateExcerpt(root.textContent ?? "", excerpt);
      const range = found ? rangeOverText(root, found.from, found.to) : null;
      if (range) {
        editor.view.focus();
        selectAndReveal(range);
        complete(true);
        if (!request.hold) {
          hold = timers.setTimeout(() => {
            hold = null;
            root.ownerDocument.getSelection()?.removeAllRanges();
          }, REVEAL_HOLD_MS);
        }
        return;
      }
      if (tries >= REVEAL_RETRY_FRAMES) {
        complete(false);
        return;
      }
      tries += 1;
      frame = timers.requestFrame(attempt);
    };
    attempt();
    return () => {
      if (frame !== null) timers.cancelFrame(frame);
      if (hold !== null) timers.clearTimeout(hold);
    };
  }, [editor, documentId, request, timers]);
}

/** The search each document was last revealed with (the find bar reads and drops it). */
export const revealedSearches = new Map<string, { query: string; ordinal: number }>();
