// Notes that follow their text: after the writer's edits the highlight's
// marks have been mapped through each change; this reads where each note's
// passage now stands, so the new positions can be saved. A note whose whole
// passage was deleted collapses to one position (rangeFrom equals rangeTo),
// which the Desk reads as "deleted".

import type { EditorState } from "@tiptap/pm/state";
import { annotationHighlightState } from "./annotationHighlight";
import { noteDeleted } from "../../scan/scanState";
import type { Annotation } from "../../workspace/records/types";

export interface NoteMove {
  id: string;
  rangeFrom: number;
  rangeTo: number;
  quote: string;
}

/** The notes (drawn ones, not ignored) whose passage moved, changed or vanished. */
export function movedNotes(state: EditorState, notes: readonly Annotation[]): NoteMove[] {
  const highlight = annotationHighlightState(state);
  if (!highlight) return [];
  const where = new Map<string, { from: number; to: number }>();
  for (const decoration of highlight.decorations.find()) {
    const id = (decoration.spec as { annotationId?: string }).annotationId;
    if (id) where.set(id, { from: decoration.from, to: decoration.to });
  }
  const moves: NoteMove[] = [];
  for (const note of notes) {
    if (note.state === "ignored" || noteDeleted(note)) continue;
    if (!highlight.annotations.some((drawn) => drawn.id === note.id)) continue; // not drawn yet: nothing to follow
    const at = where.get(note.id);
    if (!at) {
      moves.push({ id: note.id, rangeFrom: note.rangeFrom, rangeTo: note.rangeFrom, quote: note.quote });
      continue;
    }
    const quote = state.doc.textBetween(at.from, at.to, "\n\n");
    if (at.from !== note.rangeFrom || at.to !== note.rangeTo || quote !== note.quote)
      moves.push({ id: note.id, rangeFrom: at.from, rangeTo: at.to, quote });
  }
  return moves;
}
