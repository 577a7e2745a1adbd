// The workspace side of the open document: what the shell calls to get the
// editor's document and callbacks, and the presence notice's input.

import type { ConnectorActivity, DocumentStatus, ScanState, TextStats } from "../records/types";

/** The open document: the node merged with a cached body at least as new as the node. */
export interface EditorDocument {
  id: string;
  title: string;
  /** The stored tree as JSON text (parsed leniently by the editor). */
  contentJson: string;
  contentText: string;
  updatedAt: Date;
  stats?: TextStats;
  scanState: ScanState;
  versionCount: number;
  connectorActivity: ConnectorActivity | null;
  status: DocumentStatus;
}

export interface ContentSavedReport {
  documentId: string;
  /** The editor tree as an object. */
  contentJson: unknown;
  contentText: string;
  title: string;
  updatedAt: Date;
  scanState?: ScanState;
}

export interface ContentParkedReport {
  documentId: string;
  contentJson: unknown;
  contentText: string;
}

export interface ConflictCopyRequest {
  /** The document that conflicted: the copy goes beside it, in its project. */
  documentId: string;
  title: string;
  contentJson: unknown;
  contentText: string;
}


export interface EditorContent {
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
