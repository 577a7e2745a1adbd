import { Trans } from "@lingui/react/macro";
import type { DocumentNode, Project } from "../../workspace/records/types";

/** The Notes view: the document's annotations. Until they are kept, its empty state. */
export function DeskNotes(_props: { project: Project; document: DocumentNode | undefined }) {
  return (
    <section className="penwold-desk-section" aria-labelledby="penwold-desk-notes">
      <h3 id="penwold-desk-notes" className="penwold-desk-heading">
        <Trans>Notes</Trans>
      </h3>
      <p className="penwold-pane-note">
        <Trans>No notes yet.</Trans>
      </p>
    </section>
  );
}
