// The two Markdown source views of the open document, bound to its
// controller: the writer's edits go to the controller, outside texts come
// back from it, and leaving the view saves a changed text.

import { useLingui } from "@lingui/react/macro";
import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from "react";
import { noteComment, pastedTextToMarkdown, rewriteNoteComment, type PasteMode } from "../../manuscript";
import type { Annotation } from "../../workspace/records/types";
import type { DocumentController, EditorView } from "../document/documentController";
import { HybridContextMenu } from "../hybrid/HybridContextMenu";
import { HybridView, type HybridViewHandle } from "../hybrid/HybridView";
import { occurrenceNumber } from "../hybrid/noteAnchor";
import type { SourceSurfacePreferences } from "../pane";
import { MarkupView, type MarkupViewHandle } from "../markup/MarkupView";
import "./sourceViews.css";

export interface SourceViewProps {
  view: Exclude<EditorView, "formatted">;
  controller: DocumentController;
  placeholder: string;
  pasteMode: PasteMode;
  surface: SourceSurfacePreferences;
  annotations: readonly Annotation[];
  history: { canUndo: boolean; canRedo: boolean; undo(): void; redo(): void };
  prompt(request: { title: string; placeholder?: string; defaultValue?: string }): Promise<string | null>;
  onSwitch(view: EditorView): void;
  onSelectionText(text: string): void;
  onUpdateAnnotation?(id: string, body: string): Promise<void> | void;
  /**
   * Anchors a note on the k-th occurrence of `selected` in `text` and creates
   * it; answers the new note's id, or null when it was not made (reported by the editor).
   */
  onAddNote?(request: { text: string; selected: string; occurrence: number; body: string }): Promise<string | null>;
  openWritingPreferences?(): void;
  /** The find bar's query and active match (a blank query highlights nothing). */
  search: { query: string; activeIndex: number };
  /** Any change of the text, the writer's or from outside (the find bar recounts). */
  onTextChanged(): void;
}

/** What the editor and the find bar do with whichever source view is shown. */
export interface SourceHandle {
  getValue(): string;
  focus(): void;
  /** A text put in by the editor itself (replace in the find bar): shown, not reported. */
  setText(text: string): void;
  focusEnd(): void;
  select(from: number, to: number): void;
  reveal(from: number, to: number): void;
  setSearchHighlight(query: string, activeIndex: number): void;
  /** The markup field, for the find bar's backdrop (null in the hybrid view). */
  readonly markupField: HTMLTextAreaElement | null;
}

export const SourceView = forwardRef<SourceHandle, SourceViewProps>(function SourceView(props, ref) {
  const { controller } = props;
  const { t } = useLingui();
  const hybrid = useRef<HybridViewHandle>(null);
  const markup = useRef<MarkupViewHandle>(null);
  const live = useRef(props);
  live.current = props;
  const [menu, setMenu] = useState<{ x: number; y: number; hasSelection: boolean } | null>(null);
  const [initialText] = useState(() => controller.sourceText);

  useEffect(
    () =>
      controller.onSourceText((text, how) => {
        if (hybrid.current) {
          if (how === "restored") hybrid.current.restoreText(text);
          else hybrid.current.setText(text);
        }
        markup.current?.setValue(text);
        live.current.onTextChanged();
      }),
    [controller],
  );

  useImperativeHandle(ref, () => ({
    getValue: () => controller.sourceText,
    focus: () => (hybrid.current ?? markup.current)?.focus(),
    setText(text) {
      hybrid.current?.setText(text);
      markup.current?.setValue(text);
    },
    focusEnd: () => (hybrid.current ?? markup.current)?.focusEnd(),
    select: (from, to) => (hybrid.current ?? markup.current)?.select(from, to),
    reveal(from, to) {
      if (hybrid.current) hybrid.current.reveal(from, to);
      else markup.current?.select(from, to);
    },
    setSearchHighlight: (query, activeIndex) => hybrid.current?.setSearchHighlight(query, activeIndex),
    get markupField() {
      return markup.current?.field ?? null;
    },
  }));

  const onHistoryCommand = (command: "undo" | "redo") => (command === "undo" ? controller.undo() : controller.redo());
  const onChange = (text: string) => {
    controller.sourceChanged(text);
    live.current.onTextChanged();
  };
  const { query, activeIndex } = props.search;
  useEffect(() => {
    hybrid.current?.setSearchHighlight(query, activeIndex);
  }, [query, activeIndex]);
  const onBlur = () => void controller.leaveSource();
  const onOpenNote = async (id: string) => {
    const note = live.current.annotations.find((annotation) => annotation.id === id);
    const answer = await live.current.prompt({ title: t`Edit note`, placeholder: t`Note text`, defaultValue: note?.body ?? "" });
    if (answer === null || answer.trim() === "") return;
    const body = answer.trim();
    await live.current.onUpdateAnnotation?.(id, body);
    const rewritten = rewriteNoteComment(controller.sourceText, id, body);
    if (rewritten !== controller.sourceText) hybrid.current?.setText(rewritten);
  };
  const addNote = async () => {
    const view = hybrid.current;
    const add = live.current.onAddNote;
    if (!view || !add) return;
    const text = view.getValue();
    const { from, to } = view.getSelectionRange();
    const selected = text.slice(from, to).trim();
    if (selected === "") return;
    const occurrence = occurrenceNumber(text, selected, from);
    const answer = await live.current.prompt({ title: t`Hidden note`, placeholder: t`Add a hidden note for this passage` });
    if (answer === null || answer.trim() === "") return;
    const body = answer.trim();
    const id = await add({ text, selected, occurrence, body });
    if (!id || !hybrid.current) return;
    hybrid.current.select(to, to);
    hybrid.current.insertText(` ${noteComment(id, body)}`);
  };

  if (props.view === "markup") {
    return (
      <MarkupView
        ref={markup}
        initialText={initialText}
        placeholder={props.placeholder}
        pasteMode={props.pasteMode}
        onChange={onChange}
        onBlur={onBlur}
        onSelectionChange={(text) => live.current.onSelectionText(text)}
        onHistoryCommand={onHistoryCommand}
        search={props.search}
      />
    );
  }
  return (
    <div
      className="penwold-hybrid-surface"
      data-paragraph-style={props.surface.paragraphStyle}
      data-show-paragraph-numbers={String(props.surface.showParagraphNumbers)}
      data-show-spaces={String(props.surface.showSpaces)}
      data-show-line-endings={String(props.surface.showBlockEndMarks)}
    >
      <HybridView
        ref={hybrid}
        initialText={initialText}
        placeholder={props.placeholder}
        showSpaces={props.surface.showSpaces}
        onChange={onChange}
        onBlur={onBlur}
        onSelectionChange={(text) => live.current.onSelectionText(text)}
        onHistoryCommand={onHistoryCommand}
        transformPaste={(plain, html) => pastedTextToMarkdown(plain, html, live.current.pasteMode)}
        onContextMenu={(x, y, hasSelection) => setMenu({ x, y, hasSelection })}
        onOpenNote={(id) => void onOpenNote(id)}
      />
      {menu && hybrid.current && (
        <HybridContextMenu
          at={menu}
          hasSelection={menu.hasSelection}
          hybrid={hybrid.current}
          history={props.history}
          prompt={props.prompt}
          switchTo={(view) => props.onSwitch(view)}
          {...(props.onAddNote ? { onAddNote: () => void addNote() } : {})}
          {...(props.openWritingPreferences ? { openWritingPreferences: props.openWritingPreferences } : {})}
          onClose={() => setMenu(null)}
        />
      )}
    </div>
  );
});
