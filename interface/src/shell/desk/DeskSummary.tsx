import type { DocumentNode, Project } from "../../workspace/records/types";
import { DeskScan } from "../DeskScan";

/** The Summary view: the last scan's summary of the document and the writer's synopsis. */
export function DeskSummary(_props: { project: Project; document: DocumentNode | undefined }) {
  return <DeskScan part="summary" />;
}
