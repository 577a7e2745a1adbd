import type { Editor } from "@tiptap/core";
import { looksLikeMarkdown, plainTextToSlice } from "../../manuscript";
import { openSlice } from "./paste";
import { pageSelectionTextWithin, selectedEditorText } from "./selectionText";

function runPageCommand(command: "copy" | "paste"): void {
  try {
    document.execCommand(command);
  } catch {
    // The page command is the last resort; a refusal leaves things as they were.
  }
}

/** The text "Copy" takes: the editor selection's, else the page selection's inside the editor. */
export function copyText(editor: Editor): string {
  return selectedEditorText(editor) || pageSelectionTextWithin(editor.view.dom);
}

/** Writes the selection's text to the system clipboard, falling back to the page's copy command. */
export async function copySelection(editor: Editor): Promise<void> {
  const text = copyText(editor);
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  if (clipboard?.writeText) {
    try {
      await clipboard.writeText(text);
      return;
    } catch {
      // Refused (no permission, no focus): the page's own command may still work.
    }
  }
  runPageCommand("copy");
}

/** Inserts pasted text at the selection the way a paste would (Markdown-looking text stays literal). */
export function insertPastedText(editor: Editor, text: string): void {
  const view = editor.view;
  view.focus();
  if (looksLikeMarkdown(text) && !view.state.selection.$from.parent.type.spec.code) {
    const tr = view.state.tr.replaceSelection(openSlice(plainTextToSlice(view.state.schema, text)));
    view.dispatch(tr.setMeta("paste", true).scrollIntoView());
    return;
  }
  view.pasteText(text);
}

/** Reads the clipboard's text into the editor; without clipboard reading the page's paste command. */
export async function pasteFromClipboard(editor: Editor): Promise<void> {
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  if (clipboard?.readText) {
    try {
      const text = await clipboard.readText();
      if (!editor.isDestroyed) insertPastedText(editor, text);
      return;
    } catch {
      // Reading refused: fall back to the page's command.
    }
  }
  editor.view.focus();
  runPageCommand("paste");
}
