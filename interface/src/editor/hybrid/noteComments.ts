// Note comments in the hybrid view: greyed, atomic (the caret moves over a
// comment as one unit), and a press on one opens its note.

import { Decoration, EditorView, MatchDecorator, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";

export const NOTE_COMMENT = /<!--\s*penwold-note:[^>]*-->/g;

/** The note id of a comment's text: the run of letters, digits, "_" and "-" after the prefix. */
export function noteIdOf(comment: string): string | null {
  return /penwold-note:([A-Za-z0-9_-]+)/.exec(comment)?.[1] ?? null;
}

const mark = Decoration.mark({ class: "cm-penwold-note-comment" });
const matcher = new MatchDecorator({ regexp: NOTE_COMMENT, decoration: () => mark });

export function noteComments(onOpenNote: (id: string) => void) {
  const plugin = ViewPlugin.fromClass(
    class {
      comments: DecorationSet;
      constructor(view: EditorView) {
        this.comments = matcher.createDeco(view);
      }
      update(update: ViewUpdate) {
        this.comments = matcher.updateDeco(update, this.comments);
      }
    },
    {
      decorations: (value) => value.comments,
      provide: (value) => EditorView.atomicRanges.of((view) => view.plugin(value)?.comments ?? Decoration.none),
    },
  );
  const press = EditorView.domEventHandlers({
    mousedown(event, view) {
      if (event.button !== 0) return false;
      const target = event.target instanceof Element ? event.target.closest(".cm-penwold-note-comment") : null;
      if (!target) return false;
      const pos = view.posAtDOM(target);
      const line = view.state.doc.lineAt(pos);
      for (const match of line.text.matchAll(NOTE_COMMENT)) {
        const from = line.from + (match.index ?? 0);
        if (pos >= from && pos <= from + match[0].length) {
          const id = noteIdOf(match[0]);
          if (id) {
            event.preventDefault();
            onOpenNote(id);
            return true;
          }
        }
      }
      return false;
    },
  });
  return [plugin, press];
}
