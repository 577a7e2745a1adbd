import { Trans } from "@lingui/react/macro";
import type { DocumentNode, Project } from "../../workspace/records/types";

/** The Summary view: the last scan's summary of the document. Until scans keep one, its empty state. */
export function DeskSummary(_props: { project: Project; document: DocumentNode | undefined }) {
  return (
    <section className="penwold-desk-section" aria-labelledby="penwold-desk-summary">
      <h3 id="penwold-desk-summary" className="penwold-desk-heading">
        <Trans>Summary</Trans>
      </h3>
      <p className="penwold-pane-note">
        <Trans>Not scanned</Trans>
      </p>
    </section>
  );
}
