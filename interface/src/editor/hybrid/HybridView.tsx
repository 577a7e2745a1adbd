// The hybrid view: the document's Markdown in a source editor that styles it
// as it is typed. The editor instance lives as long as the view shows one
// document; its text is the controller's, outside replacements come in as
// the smallest change and are never reported back as the writer's.

import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { forwardRef, useEffect, useImperativeHandle, useRef } from "react";
import type { HistoryCommand } from "../views/sourceKeys";
import { hybridExtensions, outsideChange, whitespaceCompartment } from "./extensions";
import { dispatchEdit, selectionOf } from "./keys";
import { markRestored, RESTORED_MS } from "./restoredRange";
import { setHybridSearch } from "./searchHighlight";
import { smallestChange } from "./smallestChange";
import { insertFootnote, setHeading, toggleLinePrefix, toggleOrderedList, toggleWrap, wrapSelection } from "./textCommands";
import { highlightWhitespace } from "@codemirror/view";

export interface HybridViewProps {
  initialText: string;
  placeholder: string;
  showSpaces: boolean;
  onChange(text: string): void;
  onSelectionChange(text: string): void;
  onBlur(text: string): void;
  onHistoryCommand(command: HistoryCommand): void;
  transformPaste(plain: string, html: string): string;
  onContextMenu(x: number, y: number, hasSelection: boolean): void;
  onOpenNote(id: string): void;
}

export interface HybridViewHandle {
  readonly view: EditorView | null;
  focus(): void;
  getValue(): string;
  getSelectionText(): string;
  getSelectionRange(): { from: number; to: number };
  focusEnd(): void;
  select(from: number, to: number): void;
  reveal(from: number, to: number): void;
  setSearchHighlight(query: string, activeIndex: number): void;
  /** An outside text: applied as the smallest change, without reporting it. */
  setText(text: string): void;
  /** An undone or redone text: as `setText`, with the put-back part marked for a moment. */
  restoreText(text: string): void;
  toggleWrap(marker: string): void;
  setHeading(level: number): void;
  toggleLinePrefix(prefix: string): void;
  toggleOrderedList(): void;
  wrapSelection(before: string, after: string): void;
  insertText(text: string): void;
  insertFootnote(text: string): void;
  copy(): Promise<void>;
  cut(): Promise<void>;
  paste(): Promise<void>;
}

export const HybridView = forwardRef<HybridViewHandle, HybridViewProps>(function HybridView(props, ref) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const live = useRef(props);
  live.current = props;
  const restoreTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    const view = new EditorView({
      parent,
      doc: live.current.initialText,
      extensions: hybridExtensions({
        placeholder: live.current.placeholder,
        showSpaces: live.current.showSpaces,
        onDocChanged: (text) => live.current.onChange(text),
        onSelectionChanged: () => live.current.onSelectionChange(selectedText(view)),
        onBlur: () => live.current.onBlur(view.state.doc.toString()),
        onHistoryCommand: (command) => live.current.onHistoryCommand(command),
        onOpenNote: (id) => live.current.onOpenNote(id),
        transformPaste: (plain, html) => live.current.transformPaste(plain, html),
        onContextMenu: (x, y, selected) => live.current.onContextMenu(x, y, selected),
      }),
    });
    viewRef.current = view;
    return () => {
      if (restoreTimer.current) clearTimeout(restoreTimer.current);
      viewRef.current = null;
      view.destroy();
    };
  }, []);

  useEffect(() => {
    viewRef.current?.dispatch({ effects: whitespaceCompartment.reconfigure(props.showSpaces ? highlightWhitespace() : []) });
  }, [props.showSpaces]);

  useImperativeHandle(ref, () => {
    const withView = (run: (view: EditorView) => void) => {
      const view = viewRef.current;
      if (view) run(view);
    };
    const clamp = (view: EditorView, pos: number) => Math.max(0, Math.min(pos, view.state.doc.length));
    const place = (view: EditorView, from: number, to: number, focus: boolean) => {
      const a = clamp(view, from);
      const b = clamp(view, to);
      view.dispatch({ selection: EditorSelection.single(a, b), effects: EditorView.scrollIntoView(a, { y: "center" }) });
      if (focus) view.focus();
    };
    const replaceText = (text: string, restored: boolean) =>
      withView((view) => {
        const change = smallestChange(view.state.doc.toString(), text);
        if (!change) return;
        const end = change.from + change.insert.length;
        const visible = view.visibleRanges.some((range) => change.from >= range.from && change.from <= range.to);
        view.dispatch({
          changes: change,
          selection: { anchor: end },
          annotations: outsideChange.of(true),
          ...(restored ? { effects: [markRestored.of({ from: change.from, to: end }), ...(visible ? [] : [EditorView.scrollIntoView(change.from, { y: "center" })])] } : {}),
        });
        if (restored) {
          if (restoreTimer.current) clearTimeout(restoreTimer.current);
          restoreTimer.current = setTimeout(() => viewRef.current?.dispatch({ effects: markRestored.of(null) }), RESTORED_MS);
        }
      });
    const edit = (make: (view: EditorView) => Parameters<typeof dispatchEdit>[1]) => withView((view) => dispatchEdit(view, make(view)));
    return {
      get view() {
        return viewRef.current;
      },
      focus: () => withView((view) => view.focus()),
      getValue: () => viewRef.current?.state.doc.toString() ?? "",
      getSelectionText: () => (viewRef.current ? selectedText(viewRef.current) : ""),
      getSelectionRange: () => {
        const main = viewRef.current?.state.selection.main;
        return main ? { from: main.from, to: main.to } : { from: 0, to: 0 };
      },
      focusEnd: () =>
        withView((view) => {
          const end = view.state.doc.length;
          view.dispatch({ selection: { anchor: end }, scrollIntoView: true });
          view.focus();
        }),
      select: (from, to) => withView((view) => place(view, from, to, true)),
      reveal: (from, to) => withView((view) => place(view, from, to, false)),
      setSearchHighlight: (query, activeIndex) => withView((view) => view.dispatch({ effects: setHybridSearch.of({ query, activeIndex }) })),
      setText: (text) => replaceText(text, false),
      restoreText: (text) => replaceText(text, true),
      toggleWrap: (marker) => edit((view) => toggleWrap(selectionOf(view), marker)),
      setHeading: (level) => edit((view) => setHeading(selectionOf(view), level)),
      toggleLinePrefix: (prefix) => edit((view) => toggleLinePrefix(selectionOf(view), prefix)),
      toggleOrderedList: () => edit((view) => toggleOrderedList(selectionOf(view))),
      wrapSelection: (before, after) => edit((view) => wrapSelection(selectionOf(view), before, after)),
      insertText: (text) =>
        withView((view) => {
          view.dispatch(view.state.replaceSelection(text), { scrollIntoView: true, userEvent: "input" });
          view.focus();
        }),
      insertFootnote: (text) => edit((view) => insertFootnote(selectionOf(view), text)),
      copy: async () => {
        const view = viewRef.current;
        if (!view) return;
        const { from, to } = view.state.selection.main;
        await navigator.clipboard?.writeText(view.state.sliceDoc(from, to));
      },
      cut: async () => {
        const view = viewRef.current;
        if (!view) return;
        const { from, to } = view.state.selection.main;
        await navigator.clipboard?.writeText(view.state.sliceDoc(from, to));
        view.dispatch({ changes: { from, to, insert: "" }, userEvent: "delete.cut" });
      },
      paste: async () => {
        const text = (await navigator.clipboard?.readText?.()) ?? "";
        withView((view) => {
          view.dispatch(view.state.replaceSelection(text), { scrollIntoView: true, userEvent: "input.paste" });
          view.focus();
        });
      },
    };
  }, []);

  return <div ref={host} className="penwold-hybrid-editor" />;
});

function selectedText(view: EditorView): string {
  const { from, to } = view.state.selection.main;
  return view.state.sliceDoc(from, to).trim();
}
