// The Editorial Desk's Summary of one document: the synopsis (the writer's
// own, else the last scan's), and what the last scan found in it.

import { Trans, useLingui } from "@lingui/react/macro";
import { useState } from "react";
import type { DocumentNode, Project } from "../workspace/records/types";
import { readIntake } from "./scanState";
import "./scan.css";

export type SummaryCardKind = "character" | "location" | "period";

export interface SummaryViewProps {
  project: Project;
  /** The selected document; null without one. */
  document: DocumentNode | null;
  isBrief?: boolean;
  /** The writer's own synopsis (null or blank: none). */
  synopsis: string | null;
  /** Saves the synopsis (empty clears it); the stored one. */
  onSaveSynopsis(text: string): Promise<string | null>;
  onOpenCard(kind: SummaryCardKind, id: string): void;
}

function mentions(sourceDocumentsJson: string | undefined, documentId: string): boolean {
  try {
    const list: unknown = JSON.parse(sourceDocumentsJson ?? "[]");
    return Array.isArray(list) && list.includes(documentId);
  } catch {
    return false;
  }
}

export function SummaryView(props: SummaryViewProps) {
  const { t } = useLingui();
  const { document: doc, project } = props;
  const [own, setOwn] = useState<string | null>(props.synopsis);
  const [editing, setEditing] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [saving, setSaving] = useState(false);

  if (!doc)
    return (
      <p className="penwold-pane-note">
        {props.isBrief ? <Trans>Select a project brief to see its summary.</Trans> : <Trans>Select a document to see its summary.</Trans>}
      </p>
    );

  const intake = readIntake(doc.intakes);
  const writerSynopsis = own !== null && own.trim() !== "" ? own : null;
  const shown = writerSynopsis ?? (intake && intake.synopsis.trim() !== "" ? intake.synopsis : null);
  const differs = writerSynopsis !== null && intake !== null && intake.synopsis.trim() !== "" && intake.synopsis !== writerSynopsis;

  const save = async () => {
    if (editing === null) return;
    setSaving(true);
    try {
      const stored = await props.onSaveSynopsis(editing);
      setOwn(stored);
      setEditing(null);
      setFailed(false);
    } catch {
      setFailed(true);
    } finally {
      setSaving(false);
    }
  };

  const cards = (kind: SummaryCardKind) => {
    const list =
      kind === "character"
        ? project.characters.map((c) => ({ id: c.id, name: c.name, line: c.summary.trim() !== "" ? c.summary : c.characteristics, sources: c.sourceDocumentsJson }))
        : kind === "location"
          ? project.locations.map((c) => ({ id: c.id, name: c.name, line: c.summary, sources: c.sourceDocumentsJson }))
          : project.periods.map((c) => ({ id: c.id, name: c.name, line: c.summary, sources: c.sourceDocumentsJson }));
    const found = list.filter((c) => mentions(c.sources, doc.id));
    if (found.length === 0)
      return (
        <p className="penwold-ai-muted">
          <Trans>Nothing saved yet.</Trans>
        </p>
      );
    return (
      <ul>
        {found.map((c) => (
          <li key={c.id}>
            <button type="button" className="penwold-link-button" onClick={() => props.onOpenCard(kind, c.id)}>
              {c.name}
            </button>
            {c.line ? ` — ${c.line}` : ""}
          </li>
        ))}
      </ul>
    );
  };

  const fiction = intake && (intake.contentKind === "fiction" || intake.contentKind === "mixed");
  const nonfiction = intake && (intake.contentKind === "nonfiction" || intake.contentKind === "mixed");

  return (
    <div className="penwold-desk-scan" data-desk-view="summary">
      <h3>
        <Trans>Synopsis</Trans>
      </h3>
      {editing === null ? (
        <button type="button" className="penwold-synopsis" onClick={() => setEditing(shown ?? "")}>
          {shown ?? <Trans>No synopsis yet. Write one and Penwold will read it instead of the scan's.</Trans>}
        </button>
      ) : (
        <div className="penwold-synopsis-editor">
          <textarea rows={8} value={editing} aria-label={t`Synopsis`} onChange={(event) => setEditing(event.target.value)} />
          {writerSynopsis !== null && (
            <p className="penwold-ai-muted">
              <Trans>Clear the field to go back to what the scan wrote.</Trans>
            </p>
          )}
          {failed && (
            <p role="alert">
              <Trans>That did not reach the server. Your text is still here — try again in a moment.</Trans>
            </p>
          )}
          <button type="button" className="penwold-button is-primary" disabled={saving} onClick={() => void save()}>
            <Trans>Save</Trans>
          </button>
          <button type="button" className="penwold-button" onClick={() => setEditing(null)}>
            <Trans>Cancel</Trans>
          </button>
        </div>
      )}
      {differs && editing === null && (
        <button type="button" className="penwold-link-button" onClick={() => setEditing(intake!.synopsis)}>
          <Trans>The last scan wrote a different one. Read it.</Trans>
        </button>
      )}
      {!intake ? (
        <p className="penwold-pane-note">
          {props.isBrief ? (
            <Trans>This brief has not been scanned yet. Use Scan in the editor and what Penwold understands of it will appear here.</Trans>
          ) : (
            <Trans>This document has not been scanned yet. Use Scan in the editor and what Penwold understands of it will appear here.</Trans>
          )}
        </p>
      ) : (
        <>
          {doc.scanState === "outdated" && (
            <p className="penwold-pane-note">
              <Trans>This was written for an earlier version of the document. Scan it again to bring it up to date.</Trans>
            </p>
          )}
          <h4>
            <Trans>Evidence</Trans>
          </h4>
          <ul>
            {intake.evidence.slice(0, 5).map((quote, index) => (
              <li key={index}>“{quote}”</li>
            ))}
          </ul>
          {fiction && (
            <>
              <h4>
                <Trans>Characters</Trans>
              </h4>
              {cards("character")}
              <h4>
                <Trans>Periods</Trans>
              </h4>
              {cards("period")}
              <h4>
                <Trans>Locations</Trans>
              </h4>
              {cards("location")}
            </>
          )}
          {nonfiction && (
            <>
              <h4>
                <Trans>Nonfiction</Trans>
              </h4>
              <p>
                <Trans>Thematic area</Trans>: {intake.thematicArea ?? t`Unknown`}
              </p>
              <p>
                <Trans>Core theme</Trans>: {intake.coreTheme ?? t`Unknown`}
              </p>
            </>
          )}
        </>
      )}
    </div>
  );
}
