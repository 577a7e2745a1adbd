// The editor pane: everything the shell hands the document editor, given once
// through a context where the shell mounts the editor. Every part of the
// editor reads it with `useEditorPane()`.

import type { SurfaceTypography } from "./typography";
import { createContext, useContext, type ReactNode } from "react";
import type { DialogService } from "../lib/dialogs/dialogService";
import type { Api } from "../workspace/client/api";
import type { Annotation, ProjectLanguage } from "../workspace/records/types";
import type { SaveStatusStore } from "../workspace/state/saveStatus";
import type { EditorView } from "./document/documentController";
import type { NoteMove } from "./formatted/noteTracking";
import type { EditorTimers } from "./timing";
import type { AssistantHandOff, ContentParkedReport, ContentSavedReport, ConflictCopyRequest, EditorDocument, EditorMode, RevealRequest } from "./types";

export interface NoteInput {
  rangeFrom: number;
  rangeTo: number;
  quote: string;
  body: string;
}

export interface SourceSurfacePreferences {
  paragraphStyle: "book" | "web" | "compact";
  showParagraphNumbers: boolean;
  showSpaces: boolean;
  showBlockEndMarks: boolean;
}

export interface EditorPane {
  /** The open document, or null: none selected, or a newer body is on its way (`isAwaitingContent`). */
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
  /** True when a project can be started from the empty pane. */
  canStartProject: boolean;
  /** True while the writer has no projects at all: the empty pane offers the sample. */
  canExploreSample: boolean;
  /** The view the editor opens in (the writing preference; formatted when absent), and where a switch is written back. */
  editorViewMode?: EditorView;
  onEditorViewModeChange?(view: EditorView): void;
  /** The writing preferences the surface shows (font, sizes, paragraphs, guides); the defaults when absent. */
  typography?: SurfaceTypography;
  /** Opens the "Writing preferences" sheet; without it the editor offers no entry. */
  openWritingPreferences?(): void;
  /** How pasted plain text becomes Markdown in the source views (the writing preference). */
  markupPasteMode?: "paragraphs" | "line-breaks" | "auto";
  /** The writing preferences the hybrid surface shows (defaults when absent). */
  sourceSurface?: SourceSurfacePreferences;

  /** The page's service client, status store, log, dialogs and clock (tests pass their own). */
  api: Api;
  status: SaveStatusStore;
  log(line: string, error?: unknown): void;
  dialogs: Pick<DialogService, "confirm" | "prompt">;
  timers: EditorTimers;

  onContentSaved(report: ContentSavedReport): void;
  onContentParked(report: ContentParkedReport): void;
  /** Absent for the project brief. */
  onConflictCopy?(request: ConflictCopyRequest): Promise<void>;
  /** Refresh the workspace (reload the current project). */
  onChanged(): Promise<void> | void;
  onRename(documentId: string, title: string): Promise<void>;
  onTextSelectionChange(text: string): void;
  /** Creating a note on a passage (absent where notes cannot be added); the reply carries the new note's id. */
  onAddAnnotation?(input: NoteInput): Promise<unknown> | void;
  onUpdateAnnotation?(id: string, body: string): Promise<unknown> | void;
  onProjectLanguageChange?(language: ProjectLanguage): Promise<void>;
  onFocusModeChange(on: boolean): void;
  onMobileEditorFocusChange(focused: boolean): void;
  onCreateProject(): void;
  onExploreSample(): void;
  onCreateDocument(): void;
  /** Present when the assistant is available: hands it a question, or just opens it. */
  onAskAssistant?(handOff: AssistantHandOff): void;
  /** Notes: passages that moved with the writer's edits. */
  onMoveAnnotations?(moves: NoteMove[]): void;
  /** The card of tips at the lower left of the editor (the shell's). */
  tips?: ReactNode;
  /** Hands the assistant a scan or a question about a passage; absent, no Scan button. */
  onReviewRequest?(request: AssistantHandOff): void;
}

const EditorPaneContext = createContext<EditorPane | null>(null);

export function EditorPaneProvider({ pane, children }: { pane: EditorPane; children: ReactNode }) {
  return <EditorPaneContext.Provider value={pane}>{children}</EditorPaneContext.Provider>;
}

export function useEditorPane(): EditorPane {
  const pane = useContext(EditorPaneContext);
  if (!pane) throw new Error("useEditorPane outside the editor pane");
  return pane;
}
