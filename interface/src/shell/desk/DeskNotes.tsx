import type { DocumentNode, Project } from "../../workspace/records/types";
import { DeskScan } from "../DeskScan";

/** The Notes view: the writer's notes on the document, with their states. */
export function DeskNotes(_props: { project: Project; document: DocumentNode | undefined }) {
  return <DeskScan part="notes" />;
}
