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
import { EditorFooter } from "./parts/EditorFooter";
import { EditorHeader } from "./parts/EditorHeader";
import { VersionSheetView } from "./parts/VersionSheetView";
import { placeholderFor, isDefaultFirstDocumentTitle, sourcePlaceholderFor } from "./placeholders";
import { locateExcerpt } from "./reveal/excerpt";
import { rangeOverText, selectAndReveal } from "./reveal/pageSelection";
import { useEditorPane, type EditorPane } from "./pane";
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

/** Elements a press on the writing surface leaves alone. */
const INTERACTIVE = "button, input, textarea, select, a, [role='button'], [contenteditable='true'], [contenteditable=''], .penwold-version-sheet";

/** The pane with the document being shown (kept while a newer body is on its way). */
type ShownPane = EditorPane & { document: EditorDocument };

export function OpenDocument({ document: doc }: { document: EditorDocument }) {
  const pane = useEditorPane();
  const props: ShownPane = { ...pane, document: doc };
  const live = useRef(props);
  live.current = props;
  const editorRef = useRef<Editor | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const { timers, dialogs } = props;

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
      onContentSaved: (report) => live.current.onContentSaved(report),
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
      controller.changed();
      findChanged.current();
    },
    onSelectionText: (text) => live.current.onTextSelectionChange(text),
    keys: { undo: controller.undo, redo: controller.redo, find: () => openFind.current() },
  });
  editorRef.current = editor;

  // Opening, and every reload the controller asks for.
  useEffect(() => {
    const reopen = (writeSurface: boolean) => {
      controller.open(live.current.document, { writeSurface });
      versions.closeSheet();
      live.current.onTextSelectionChange("");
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
  const { sheet } = useObservable(versions.state);
  const view = controllerState.view;
  const find = useFind({ documentId: doc.id, editor, view, controller, source, revealRequest: props.revealRequest, timers });
  findChanged.current = find.notifyChanged;
  openFind.current = find.openBar;
  const { t } = useLingui();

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
              find: (
                <button type="button" className="penwold-editor-tool" aria-label={t`Find and replace`} title={t`Find and replace`} aria-pressed={find.open} onClick={find.toggle}>
                  <Icon name="find" />
                </button>
              ),
            }}
          />
          {find.open && !props.isMobileEditorFocused && <FindBar {...find.bar} />}
          <div
            className="penwold-writing-surface"
            data-penwold-writing-surface=""
            data-view={view}
            {...(view === "formatted" ? {} : { "data-paragraph-style": "web" })}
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
                showSpaces={false}
                annotations={props.annotations}
                history={history}
                prompt={(request) => dialogs.prompt(request)}
                onSwitch={switchView}
                onSelectionText={(text) => live.current.onTextSelectionChange(text)}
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
              showSpaces={false}
              showBlockEndMarks={false}
              isMobileEditorFocused={props.isMobileEditorFocused}
              onMobileEditorFocusChange={props.onMobileEditorFocusChange}
              views={{ current: view, switchTo: switchView }}
            />
            </div>
          </div>
        </div>
      </div>
      <EditorFooter
        counts={controller.state}
        versions={versions}
      />
      {sheet && <VersionSheetView sheet={sheet} onClose={versions.closeSheet} onCopy={() => void versions.copyMarkup()} onRestore={() => void versions.restore()} />}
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
