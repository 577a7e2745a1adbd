// Replacing in the formatted view: the matches' ranges get the replacement as
// plain text (it takes the marks of the text it replaces), and a match in a
// footnote's body changes that body, from the last to the first, in one
// transaction.

import type { Editor } from "@tiptap/core";
import type { SearchMatch } from "../formatted/searchText";

export function replaceInEditor(editor: Editor, matches: readonly SearchMatch[], replacement: string): void {
  const tr = editor.state.tr;
  for (let i = matches.length - 1; i >= 0; i -= 1) {
    const match = matches[i]!;
    if (!match.footnote) {
      tr.insertText(replacement, match.from, match.to);
      continue;
    }
    const node = tr.doc.nodeAt(match.from);
    if (node?.type.name !== "footnoteReference" || typeof node.attrs.body !== "string") continue;
    const body = node.attrs.body;
    tr.setNodeMarkup(match.from, undefined, { ...node.attrs, body: body.slice(0, match.footnote.start) + replacement + body.slice(match.footnote.end) });
  }
  editor.view.dispatch(matches.length > 1 ? tr.scrollIntoView() : tr);
}
