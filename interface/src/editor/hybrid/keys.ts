// The hybrid view's own key bindings and input handlers, ahead of the
// source editor's standard bindings.

import { EditorSelection, Prec, type Extension } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { HARD_BREAK, PARAGRAPH_BREAK, type HistoryCommand } from "../views/sourceKeys";
import { smartQuote } from "./smartQuotes";
import { joinOverBlankLine, toggleWrap, type TextEdit, type TextSelection } from "./textCommands";

export function selectionOf(view: EditorView): TextSelection {
  const { from, to } = view.state.selection.main;
  return { text: view.state.doc.toString(), from, to };
}

/** Dispatches a text edit as one user change, focused and scrolled into view. */
export function dispatchEdit(view: EditorView, edit: TextEdit, userEvent = "input") {
  view.dispatch({
    changes: edit.changes,
    selection: EditorSelection.single(edit.selection.anchor, edit.selection.head),
    scrollIntoView: true,
    userEvent,
  });
  view.focus();
}

function replaceSelection(view: EditorView, text: string): boolean {
  view.dispatch(view.state.replaceSelection(text), { scrollIntoView: true, userEvent: "input" });
  return true;
}

export function wrapCommand(marker: string) {
  return (view: EditorView) => {
    dispatchEdit(view, toggleWrap(selectionOf(view), marker));
    return true;
  };
}

export function hybridKeys(history: (command: HistoryCommand) => void): Extension {
  const isMac = typeof navigator !== "undefined" && /Mac|iPhone|iPad/.test(navigator.platform);
  const redo = () => {
    history("redo");
    return true;
  };
  return Prec.highest(
    keymap.of([
      { key: "Enter", run: (view) => replaceSelection(view, PARAGRAPH_BREAK) },
      { key: "Shift-Enter", run: (view) => replaceSelection(view, HARD_BREAK) },
      {
        key: "Backspace",
        run: (view) => {
          const edit = joinOverBlankLine(selectionOf(view));
          if (!edit) return false;
          dispatchEdit(view, edit, "delete.backward");
          return true;
        },
      },
      { key: "Mod-z", run: () => (history("undo"), true) },
      { key: "Mod-y", run: redo },
      { key: isMac ? "Mod-Shift-z" : "Ctrl-Shift-z", run: redo },
      { key: "Mod-b", run: wrapCommand("**") },
      { key: "Mod-i", run: wrapCommand("*") },
      { key: "Mod-Shift-x", run: wrapCommand("~~") },
      { key: "Mod-e", run: wrapCommand("`") },
    ]),
  );
}

/** Typed straight quotes become typographic ones. */
export const smartQuotesInput: Extension = EditorView.inputHandler.of((view, from, to, text) => {
  if (text !== '"' && text !== "'") return false;
  const before = from > 0 ? view.state.sliceDoc(from - 1, from) : undefined;
  const quote = smartQuote(text, before);
  view.dispatch({ changes: { from, to, insert: quote }, selection: { anchor: from + quote.length }, userEvent: "input.type" });
  return true;
});
