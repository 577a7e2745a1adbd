// The Editorial Desk's Notes: the selected document's annotations, their
// states, and the passage each one marks.

import { Trans, useLingui } from "@lingui/react/macro";
import { plural } from "@lingui/core/macro";
import { useState } from "react";
import type { Annotation } from "../workspace/records/types";
import { noteDeleted, openNoteCount } from "./scanState";
import "./scan.css";

export type NoteState = "open" | "resolved" | "ignored";

export interface NotesViewProps {
  /** The selected document's notes; null without a document. */
  notes: Annotation[] | null;
  /** Several documents are selected. */
  several?: boolean;
  onStateChange(id: string, state: NoteState): void;
  /** Removes the note (the view hides it at once). */
  onDelete(id: string): void;
  /** Opens the document with the note's passage revealed. */
  onReveal(note: Annotation): void;
}

export function NotesView(props: NotesViewProps) {
  const { t } = useLingui();
  const [gone, setGone] = useState<ReadonlySet<string>>(new Set());
  if (props.several)
    return (
      <p className="penwold-pane-note">
        <Trans>Select one document to view notes</Trans>
      </p>
    );
  if (!props.notes)
    return (
      <p className="penwold-pane-note">
        <Trans>Select a document to see its notes.</Trans>
      </p>
    );
  const notes = props.notes.filter((n) => !gone.has(n.id));
  if (notes.length === 0)
    return (
      <p className="penwold-pane-note">
        <Trans>Select a passage in the editor, right-click, and choose Add note.</Trans>
      </p>
    );
  const open = openNoteCount(notes);
  const labels: Record<NoteState, string> = { open: t`Open`, resolved: t`Resolved`, ignored: t`Ignored` };
  return (
    <div className="penwold-desk-scan" data-desk-view="notes">
      <p>
        {plural(open, { one: "# open note", other: "# open notes" })} · {notes.length}
      </p>
      {notes.map((note) => (
        <div key={note.id} className="penwold-note" data-note-id={note.id} data-state={note.state}>
          <div>
            <label>
              <Trans>State</Trans>{" "}
              <select value={note.state} onChange={(event) => props.onStateChange(note.id, event.target.value as NoteState)}>
                {(Object.keys(labels) as NoteState[]).map((state) => (
                  <option key={state} value={state}>
                    {labels[state]}
                  </option>
                ))}
              </select>
            </label>{" "}
            <button
              type="button"
              className="penwold-icon-button"
              aria-label={t`Delete note`}
              title={t`Delete note`}
              onClick={() => {
                setGone((s) => new Set([...s, note.id]));
                props.onDelete(note.id);
              }}
            >
              ×
            </button>
          </div>
          <p>{note.body}</p>
          <button type="button" className="penwold-note-quote" onClick={() => props.onReveal(note)}>
            “{note.quote}”
          </button>
          {noteDeleted(note) && (
            <span className="penwold-note-deleted">
              <Trans>The passage of this note was deleted.</Trans>
            </span>
          )}
        </div>
      ))}
    </div>
  );
}
