import type { EditorState, Transaction } from "@tiptap/pm/state";

/** Set on the renumbering transaction so that the editor does not count it as the writer's change. */
export const FOOTNOTE_RENUMBER_META = "penwoldFootnoteRenumber";

/**
 * The transaction that relabels every footnote reference "1", "2", ... in
 * document order, kept out of the undo history; null when every label is
 * already right.
 */
export function footnoteRenumberTransaction(state: EditorState): Transaction | null {
  const type = state.schema.nodes.footnoteReference;
  if (!type) return null;
  const tr = state.tr;
  let ordinal = 0;
  state.doc.descendants((node, pos) => {
    if (node.type !== type) return true;
    ordinal += 1;
    const label = String(ordinal);
    if (node.attrs.label !== label) tr.setNodeMarkup(pos, undefined, { ...node.attrs, label });
    return false;
  });
  if (!tr.docChanged) return null;
  return tr.setMeta("addToHistory", false).setMeta(FOOTNOTE_RENUMBER_META, true);
}

/** What `renumberFootnoteLabels` needs of the live editor: a view or a Tiptap editor's view. */
export interface LiveEditor {
  state: EditorState;
  dispatch: (tr: Transaction) => void;
}

/** Renumbers the footnote labels of the live editor; true when a label changed. */
export function renumberFootnoteLabels(editor: LiveEditor): boolean {
  const tr = footnoteRenumberTransaction(editor.state);
  if (!tr) return false;
  editor.dispatch(tr);
  return true;
}
