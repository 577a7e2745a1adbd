// The hybrid view's configuration of the source editor: the Markdown mode,
// the decorations, the input handlers and key bindings.

import { defaultKeymap } from "@codemirror/commands";
import { markdown } from "@codemirror/lang-markdown";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { Annotation, Compartment, EditorState, type Extension } from "@codemirror/state";
import { EditorView, highlightWhitespace, keymap, placeholder as placeholderText } from "@codemirror/view";
import { tags } from "@lezer/highlight";
import type { HistoryCommand } from "../views/sourceKeys";
import { hybridKeys, smartQuotesInput } from "./keys";
import { lineDecorations } from "./lineDecorations";
import { noteComments } from "./noteComments";
import { restoredRange } from "./restoredRange";
import { hybridSearch } from "./searchHighlight";

/** Markdown tokens by class; the stylesheet gives them their look. */
const markdownStyle = HighlightStyle.define([
  { tag: tags.heading, class: "cm-md-token-heading" },
  { tag: tags.strong, class: "cm-md-token-strong" },
  { tag: tags.emphasis, class: "cm-md-token-emphasis" },
  { tag: tags.strikethrough, class: "cm-md-token-strike" },
  { tag: tags.quote, class: "cm-md-token-quote" },
  { tag: tags.monospace, class: "cm-md-token-code" },
  { tag: tags.link, class: "cm-md-token-link" },
  { tag: tags.url, class: "cm-md-token-url" },
  { tag: [tags.processingInstruction, tags.meta, tags.contentSeparator], class: "cm-md-token-mark" },
]);

export const whitespaceCompartment = new Compartment();

export interface HybridExtensionOptions {
  placeholder: string;
  showSpaces: boolean;
  onDocChanged(text: string): void;
  onSelectionChanged(): void;
  onBlur(): void;
  onHistoryCommand(command: HistoryCommand): void;
  onOpenNote(id: string): void;
  transformPaste(plain: string, html: string): string;
  onContextMenu(x: number, y: number, hasSelection: boolean): void;
}

export function hybridExtensions(options: HybridExtensionOptions): Extension[] {
  return [
    hybridKeys(options.onHistoryCommand),
    smartQuotesInput,
    markdown(),
    syntaxHighlighting(markdownStyle),
    EditorView.lineWrapping,
    EditorState.allowMultipleSelections.of(false),
    EditorView.contentAttributes.of({ spellcheck: "true", autocorrect: "on", autocapitalize: "sentences" }),
    placeholderText(options.placeholder),
    lineDecorations,
    ...noteComments(options.onOpenNote),
    hybridSearch,
    restoredRange,
    whitespaceCompartment.of(options.showSpaces ? highlightWhitespace() : []),
    keymap.of(defaultKeymap),
    EditorView.updateListener.of((update) => {
      // Outside replacements are tagged and never reported as the writer's change.
      const outside = update.transactions.some((tr) => tr.annotation(outsideChange) === true);
      if (update.docChanged && !outside) options.onDocChanged(update.state.doc.toString());
      if (update.docChanged || update.selectionSet) options.onSelectionChanged();
      if (update.focusChanged && !update.view.hasFocus) options.onBlur();
    }),
    EditorView.domEventHandlers({
      paste(event, view) {
        const plain = event.clipboardData?.getData("text/plain") ?? "";
        if (!plain) return false;
        event.preventDefault();
        const text = options.transformPaste(plain, event.clipboardData?.getData("text/html") ?? "");
        view.dispatch(view.state.replaceSelection(text), { scrollIntoView: true, userEvent: "input.paste" });
        return true;
      },
      contextmenu(event, view) {
        event.preventDefault();
        options.onContextMenu(event.clientX, event.clientY, !view.state.selection.main.empty);
        return true;
      },
    }),
  ];
}

/** Marks a transaction that carries a text from outside (reload, restore, replace). */
export const outsideChange = Annotation.define<boolean>();
