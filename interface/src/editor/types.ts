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

// What the editor hands the assistant (a question, a passage, or a scan).
export type { AssistantHandOff } from "../scan/ScanButton";
