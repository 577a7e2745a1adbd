import type { AnyExtension, Extensions } from "@tiptap/core";
import { Placeholder } from "@tiptap/extensions";
import { manuscriptExtensions } from "../../manuscript";
import { AnnotationHighlight } from "./annotationHighlight";
import { CaretBlocks } from "./caretBlocks";
import { InvisibleCharacters } from "./invisibleCharacters";
import { EditorKeyBindings, type EditorKeys } from "./keys";
import { FormattedFootnoteReference, FormattedPageBreak } from "./nodes";
import { MarkdownPaste } from "./paste";
import { SearchHighlight } from "./searchHighlight";
import { SmartQuotes } from "./smartQuotes";

export type PlaceholderText = string | (() => string);

export interface FormattedExtensionOptions {
  /** The pane's history and find keys (read at each press). */
  keys?: () => EditorKeys | null;
  /** True for a document with a default first-document title (read at each update). */
  keepPlaceholderWithMarks?: () => boolean;
}

function named(extensions: AnyExtension[], name: string): AnyExtension {
  const found = extensions.find((extension) => extension.name === name);
  if (!found) throw new Error(`The manuscript extensions have no ${name}`);
  return found;
}

/**
 * The formatted view's extensions, in their fixed order: the manuscript's
 * standard set (its own undo history off, links not opening on click),
 * highlight, placeholder, subscript, superscript, text alignment, then the
 * view's own: invisible characters, smart quotes, search and annotation
 * highlights, footnote references and page breaks (with their surface forms),
 * the pane's keys, the Markdown paste rule, and the class that keeps the
 * blocks around the caret laid out. The manuscript's reader
 * parses Markdown itself (markdown-it), so no Markdown extension is loaded.
 */
export function formattedExtensions(placeholder: PlaceholderText, options: FormattedExtensionOptions = {}): Extensions {
  const base = manuscriptExtensions();
  return [
    EditorKeyBindings.configure({ keys: options.keys ?? (() => null) }),
    named(base, "starterKit"),
    named(base, "highlight"),
    Placeholder.configure({
      placeholder: typeof placeholder === "function" ? () => placeholder() : placeholder,
      emptyEditorClass: "penwold-empty-editor",
      emptyNodeClass: "penwold-placeholder",
    }),
    named(base, "subscript"),
    named(base, "superscript"),
    named(base, "textAlign"),
    InvisibleCharacters.configure({ keepPlaceholderWithMarks: options.keepPlaceholderWithMarks ?? (() => false) }),
    SmartQuotes,
    SearchHighlight,
    AnnotationHighlight,
    FormattedFootnoteReference,
    FormattedPageBreak,
    MarkdownPaste,
    CaretBlocks,
  ];
}
