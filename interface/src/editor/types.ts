// The editor's own value types. What the shell hands the editor is the editor
// pane (`pane.tsx`); the workspace side (content cache, pulse, conflict
// copies) lives in workspace/content.

import type { ContentParkedReport, ContentSavedReport, ConflictCopyRequest, EditorDocument } from "../workspace/content/types";

// The document and the reports the editor exchanges with the workspace are the
// workspace's own types.
export type { ContentParkedReport, ContentSavedReport, ConflictCopyRequest, EditorDocument };

export interface RevealRequest {
  documentId: string;
  query?: { text: string; ordinal: number; caseSensitive: boolean };
  excerpt?: string;
  hold?: boolean;
  onComplete?(found: boolean): void;
}

export type EditorMode = "document" | "projectBrief";

/** A question the editor hands to the assistant panel (the panel's DraftPrompt). */
export interface AssistantHandOff {
  /** Empty: only open the panel. */
  prompt: string;
  displayText?: string;
  selectedText?: string;
  autoSend: boolean;
  language?: string;
}
