import type { Editor, JSONContent } from "@tiptap/core";
import { useEditor } from "@tiptap/react";
import { useEffect, useRef, useState } from "react";
import { FOOTNOTE_RENUMBER_META, renumberFootnoteLabels } from "../../manuscript";
import { formattedExtensions } from "./extensions";
import { touchesFootnotes } from "./footnoteChanges";
import type { EditorKeys } from "./keys";
import { pageSelectionTextWithin, selectedEditorText } from "./selectionText";
import { DOCUMENT_TITLE_ID } from "../parts/TitleField";

export interface FormattedEditorOptions {
  /** The opening tree (already repaired with parseStoredTree). Loaded without emitting a change. */
  initialContent: JSONContent;
  /** The placeholder text for an empty editor. */
  placeholder: string;
  /** True for a document with a default first-document title: block-end marks do not hide the placeholder. */
  keepPlaceholderWithMarks: boolean;
  /** Writer edits only (see index.ts for the footnote renumbering). */
  onChange(editor: Editor): void;
  /** The selected text, debounced to the next animation frame. */
  onSelectionText(text: string): void;
  /** The editor's own key bindings, checked before the framework's. */
  keys: EditorKeys;
}

const nextFrame =
  typeof requestAnimationFrame === "function"
    ? (callback: () => void) => requestAnimationFrame(callback)
    : (callback: () => void) => setTimeout(callback, 16) as unknown as number;
const cancelFrame =
  typeof cancelAnimationFrame === "function" ? (id: number) => cancelAnimationFrame(id) : (id: number) => clearTimeout(id);

/** The tree with its footnotes labelled "1", "2", ... in document order; unchanged branches are shared. */
export function relabelFootnotes(tree: JSONContent): JSONContent {
  let ordinal = 0;
  const visit = (node: JSONContent): JSONContent => {
    if (node.type === "footnoteReference") {
      ordinal += 1;
      const label = String(ordinal);
      return node.attrs?.label === label ? node : { ...node, attrs: { ...node.attrs, label } };
    }
    if (!node.content) return node;
    let changed = false;
    const content = node.content.map((child) => {
      const next = visit(child);
      if (next !== child) changed = true;
      return next;
    });
    return changed ? { ...node, content } : node;
  };
  return visit(tree);
}

/**
 * The formatted view's editor, created once per mount. The footnote labels are
 * renumbered here: in the opening tree and after every writer edit that touched a
 * reference, in a transaction of their own that stays out of `onChange`.
 */
export function useFormattedEditor(options: FormattedEditorOptions): Editor | null {
  const live = useRef(options);
  live.current = options;
  const frame = useRef<number | null>(null);
  const reported = useRef("");

  const [setup] = useState(() => ({
    extensions: formattedExtensions(() => live.current.placeholder, {
      keys: () => live.current.keys,
      keepPlaceholderWithMarks: () => live.current.keepPlaceholderWithMarks,
    }),
    content: relabelFootnotes(options.initialContent),
    // The text is named by the document's title field above it.
    editorProps: { attributes: { class: "penwold-editor", role: "textbox", "aria-multiline": "true", "aria-labelledby": DOCUMENT_TITLE_ID } },
  }));

  const editor = useEditor({
    extensions: setup.extensions,
    content: setup.content,
    editorProps: setup.editorProps,
    shouldRerenderOnTransaction: false,
    immediatelyRender: true,
    onUpdate: ({ editor: changed, transaction, appendedTransactions }) => {
      const transactions = [transaction, ...appendedTransactions];
      if (transactions.some((tr) => tr.getMeta(FOOTNOTE_RENUMBER_META))) return;
      if (!transactions.some((tr) => tr.docChanged)) return;
      if (transactions.some(touchesFootnotes)) renumberFootnoteLabels(changed.view);
      live.current.onChange(changed);
    },
    onSelectionUpdate: ({ editor: selecting }) => {
      if (frame.current !== null) return;
      frame.current = nextFrame(() => {
        frame.current = null;
        if (selecting.isDestroyed) return;
        const text = selectedEditorText(selecting) || pageSelectionTextWithin(selecting.view.dom);
        if (text === reported.current) return;
        reported.current = text;
        live.current.onSelectionText(text);
      });
    },
  });

  useEffect(
    () => () => {
      if (frame.current !== null) cancelFrame(frame.current);
      frame.current = null;
    },
    [],
  );

  return editor;
}
