// Replacing in the formatted view: the matches' ranges get the replacement as
// plain text (it takes the marks of the text it replaces), from the last to
// the first, in one transaction.

import type { Editor } from "@tiptap/core";
import type { TextMatch } from "./matches";

export function replaceInEditor(editor: Editor, matches: readonly TextMatch[], replacement: string): void {
  const tr = editor.state.tr;
  for (let i = matches.length - 1; i >= 0; i -= 1) tr.insertText(replacement, matches[i]!.from, matches[i]!.to);
  editor.view.dispatch(matches.length > 1 ? tr.scrollIntoView() : tr);
}
