// What the workspace hands the document editor and what the editor reports back.
// The workspace side (content cache, pulse, conflict copies) lives in
// workspace/content; the shell mounts the editor keyed by document id and
// reload counter.

import type { Api } from "../workspace/client/api";
import type {
  Annotation,
  ConnectorActivity,
  DocumentStatus,
  ProjectLanguage,
  ScanState,
  TextStats,
} from "../workspace/records/types";
import type { SaveStatusStore } from "../workspace/state/saveStatus";
import type { DialogService } from "../lib/dialogs/dialogService";
import type { EditorTimers } from "./timing";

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

export interface RevealRequest {
  documentId: string;
  query?: { text: string; ordinal: number; caseSensitive: boolean };
  excerpt?: string;
  hold?: boolean;
  onComplete?(found: boolean): void;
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
  title: string;
  contentJson: unknown;
  contentText: string;
}

export type EditorMode = "document" | "projectBrief";

export interface DocumentEditorProps {
  document: EditorDocument | null;
  selectedDocuments: EditorDocument[];
  annotations: Annotation[];
  revealRequest: RevealRequest | null;
  editorMode: EditorMode;
  projectLanguage: ProjectLanguage;
  detectedLanguage: string | null;
  isFocusMode: boolean;
  isMobileEditorFocused: boolean;
  isAwaitingContent: boolean;
  hasEverScannedAnything: boolean;
  /** True when a project can be started from the empty state. */
  canStartProject: boolean;
  /** True when the writer has no projects at all ("Explore a sample project"). */
  hasNoProjects: boolean;

  /** The page's service client and shared status store. */
  api: Api;
  status: SaveStatusStore;
  log(line: string, error?: unknown): void;
  /** The confirm and prompt service; the interface's shared one when absent. */
  dialogs?: Pick<DialogService, "confirm" | "prompt">;
  /** The clock and timers; the browser's when absent (tests pass fake ones). */
  timers?: EditorTimers;

  onContentSaved(report: ContentSavedReport): void;
  onContentParked(report: ContentParkedReport): void;
  /** Absent for the project brief. */
  onConflictCopy?(request: ConflictCopyRequest): Promise<void>;
  /** Refresh the workspace (reload the current project). */
  onChanged(): Promise<void> | void;
  onRename(documentId: string, title: string): Promise<void>;
  onTextSelectionChange(text: string): void;
  onAddAnnotation?(input: { rangeFrom: number; rangeTo: number; quote: string; body: string }): Promise<string | void>;
  onUpdateAnnotation?(id: string, body: string): Promise<void>;
  onProjectLanguageChange?(language: ProjectLanguage): Promise<void>;
  onFocusModeChange(on: boolean): void;
  onMobileEditorFocusChange(focused: boolean): void;
  onCreateProject(): void;
  onExploreSample(): void;
  onCreateDocument(): void;
  /** Later: the assistant hand-offs. Absent until the assistant exists. */
  onAskPenwold?(text: string): void;
  onReviewRequest?(request: unknown): void;
  onOpenPenwoldChat?(): void;
  onOpenAISettings?(): void;
  onOpenProjectBrief?(): void;
}
