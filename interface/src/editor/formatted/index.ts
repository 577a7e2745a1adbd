// The formatted view: the editor's rich-text surface.
//
// Contract notes for the editor pane:
// - Footnote labels are renumbered inside `useFormattedEditor`: the opening
//   tree is relabelled before the editor is created, and after every writer
//   edit that inserted, removed, moved or changed a reference the renumbering
//   transaction (tagged FOOTNOTE_RENUMBER_META, outside the history) is
//   dispatched before `onChange` is called, once. The pane does not renumber
//   in `onChange`. After its own `setContent(..., { emitUpdate: false })`
//   (restores, replaced documents) the pane calls `renumberFootnoteLabels(editor.view)`
//   itself; that transaction never reaches `onChange`.
// - `formattedExtensions(placeholder, options?)`: the optional second argument
//   carries the key callbacks and the placeholder rule (the hook fills it).
// - Cmd/Ctrl + F in the editor calls `keys.find` and cancels the key event
//   (`defaultPrevented`); a window-level find shortcut should skip such events.
// - While the context menu is open it takes Escape first (capture phase on the
//   window) and its panel carries `data-penwold-context-menu`.
// - Mobile focus: a text field or editable element inside the nearest ancestor
//   marked `data-penwold-writing-surface` (else this view) counts as the
//   writing surface. The pane hides its header rows itself while
//   `isMobileEditorFocused` is true.
// - `findSearchMatches(doc, query)` is the match list the highlight draws
//   (case-insensitive, per text node, no overlaps) for the find bar.

export { useFormattedEditor, relabelFootnotes, type FormattedEditorOptions } from "./useFormattedEditor";
export { FormattedView, type FormattedViewProps } from "./FormattedView";
export { formattedExtensions, type FormattedExtensionOptions, type PlaceholderText } from "./extensions";
export { INVISIBLE_CHARACTERS_KEY, invisibleCharactersState, type InvisibleCharactersState } from "./invisibleCharacters";
export { SEARCH_HIGHLIGHT_KEY, searchHighlightState, type SearchHighlightState } from "./searchHighlight";
export {
  ANNOTATION_HIGHLIGHT_KEY,
  annotationHighlightState,
  type AnnotationHighlightState,
  type HighlightedAnnotation,
} from "./annotationHighlight";
export { findSearchMatches, type SearchMatch } from "./searchText";
export { selectedEditorText } from "./selectionText";
export type { EditorKeys } from "./keys";
