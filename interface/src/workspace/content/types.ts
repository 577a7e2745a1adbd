// The workspace side of the open document: what the shell calls to get the
// editor's document and callbacks, and the presence notice's input.

import type { ContentParkedReport, ContentSavedReport, ConflictCopyRequest, EditorDocument } from "../../editor/types";
import type { ConnectorActivity } from "../records/types";

export interface DocumentSession {
  /** The current document with a fresh body, or null (none, or awaiting it). */
  document: EditorDocument | null;
  isAwaitingContent: boolean;
  selectedDocuments: EditorDocument[];
  /** The presence notice's input: the current pulse's activity, else the node's. */
  connectorActivity: ConnectorActivity | null;
  onContentSaved(report: ContentSavedReport): void;
  onContentParked(report: ContentParkedReport): void;
  /** Absent when the current document is the project brief. */
  onConflictCopy?(request: ConflictCopyRequest): Promise<void>;
  onChanged(): Promise<void>;
  onRename(documentId: string, title: string): Promise<void>;
}
