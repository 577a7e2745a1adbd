import type { Editor } from "@tiptap/core";
import { NodeSelection, TextSelection } from "@tiptap/pm/state";
import { atomPosition } from "./nodes";
import { rightClickSelection } from "./wordSelection";

function pointerPosition(editor: Editor, event: { clientX: number; clientY: number }): number | null {
  try {
    return editor.view.posAtCoords({ left: event.clientX, top: event.clientY })?.pos ?? null;
  } catch {
    return null;
  }
}

/** The page selection as editor positions when it is a non-empty selection inside the editor. */
function pageSelectionRange(editor: Editor): { from: number; to: number } | null {
  const dom = editor.view.dom;
  const selection = dom.ownerDocument.defaultView?.getSelection?.();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  if (!dom.contains(range.startContainer) || !dom.contains(range.endContainer)) return null;
  try {
    const a = editor.view.posAtDOM(range.startContainer, range.startOffset);
    const b = editor.view.posAtDOM(range.endContainer, range.endOffset);
    if (a === b) return null;
    return { from: Math.min(a, b), to: Math.max(a, b) };
  } catch {
    return null;
  }
}

/**
 * Sets the editor selection for a right-click: a footnote reference is
 * selected as a node; else a non-empty page selection inside the editor is
 * carried into it; else the word under the pointer (or a caret there).
 */
export function selectForContextMenu(editor: Editor, event: { target: EventTarget | null; clientX: number; clientY: number }): void {
  const { state } = editor;
  const target = event.target instanceof Element ? event.target : event.target instanceof Node ? event.target.parentElement : null;
  const footnote = target?.closest(".penwold-footnote-reference");
  if (footnote && editor.view.dom.contains(footnote)) {
    const pos = atomPosition(footnote);
    if (pos !== undefined && state.doc.nodeAt(pos)?.type.name === "footnoteReference") {
      editor.view.dispatch(state.tr.setSelection(NodeSelection.create(state.doc, pos)));
      return;
    }
  }
  const carried = pageSelectionRange(editor);
  if (carried) {
    const { from, to } = state.selection;
    if (from !== carried.from || to !== carried.to) {
      editor.view.dispatch(state.tr.setSelection(TextSelection.create(state.doc, carried.from, carried.to)));
    }
    return;
  }
  const selection = rightClickSelection(state, pointerPosition(editor, event));
  if (!selection.eq(state.selection)) editor.view.dispatch(state.tr.setSelection(selection));
}
