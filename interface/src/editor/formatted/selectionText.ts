import { getTextBetween, getTextSerializersFromSchema, type Editor } from "@tiptap/core";
import type { EditorState } from "@tiptap/pm/state";

/** The text of the state's selection: blocks separated by a blank line, trimmed ("" for an empty selection). */
export function selectionText(state: EditorState): string {
  const { from, to, empty } = state.selection;
  if (empty) return "";
  return getTextBetween(state.doc, { from, to }, {
    blockSeparator: "\n\n",
    textSerializers: getTextSerializersFromSchema(state.schema),
  }).trim();
}

/** The editor selection's text: blocks separated by a blank line, trimmed. */
export function selectedEditorText(editor: Editor): string {
  return selectionText(editor.state);
}

/** The page selection's text when its anchor or focus lies inside the element, else "". */
export function pageSelectionTextWithin(element: Element | null | undefined): string {
  if (!element) return "";
  const selection = element.ownerDocument.defaultView?.getSelection?.();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return "";
  const inside = (node: Node | null) => node !== null && element.contains(node);
  if (!inside(selection.anchorNode) && !inside(selection.focusNode)) return "";
  return selection.toString().trim();
}
