// The main pane's editor: the open document's session and the shell's
// navigation state turned into the document editor's props.

import { useMemo } from "react";
import { DocumentEditor } from "../editor/DocumentEditor";
import type { EditorMode, RevealRequest } from "../editor/types";
import type { DocumentSession } from "../workspace/content/types";
import type { ProjectLanguage } from "../workspace/records/types";
import { detectLanguage } from "../workspace/tree/language";
import { useWorkspace } from "../workspace/ui/context";
import { useObservable } from "../lib/useObservable";
import type { Api } from "../workspace/client/api";

export interface EditorSlotProps {
  /** The open document's session (one per workspace: the shell also feeds the presence notice from it). */
  session: DocumentSession;
  api: Api;
  log(line: string, error?: unknown): void;
  editorMode?: EditorMode;
  revealRequest: RevealRequest | null;
  isFocusMode: boolean;
  isMobileEditorFocused: boolean;
  onFocusModeChange(on: boolean): void;
  onMobileEditorFocusChange(focused: boolean): void;
  onTextSelectionChange(text: string): void;
  onCreateProject(): void;
}

export function EditorSlot(props: EditorSlotProps) {
  const { store, ops, status } = useWorkspace();
  const { api, log, session } = props;
  const projects = useObservable(store.projects);
  const selection = useObservable(store.selection);
  const project = projects.find((p) => p.id === selection.projectId);
  const documentId = session.document?.id ?? null;

  const annotations = useMemo(
    () => (project && documentId ? project.annotations.filter((a) => a.documentId === documentId) : []),
    [project, documentId],
  );
  const detectedLanguage = useMemo(() => (project ? detectLanguage(project) : null), [project]);
  const hasEverScannedAnything = useMemo(
    () => projects.some((p) => p.documents.some((node) => node.scanState !== "never_scanned" && node.scanState !== undefined)),
    [projects],
  );

  const onProjectLanguageChange = async (language: ProjectLanguage) => {
    if (!project) return;
    try {
      await ops.setLanguage(project.id, language);
    } catch (error) {
      status.report("error", "project", "Could not change the project language");
      log("Could not change the project language", error);
    }
  };

  return (
    <DocumentEditor
      key={selection.documentId ?? "none"}
      document={session.document}
      selectedDocuments={session.selectedDocuments}
      annotations={annotations}
      revealRequest={props.revealRequest}
      editorMode={props.editorMode ?? "document"}
      projectLanguage={project?.language ?? "auto"}
      detectedLanguage={detectedLanguage}
      isFocusMode={props.isFocusMode}
      isMobileEditorFocused={props.isMobileEditorFocused}
      isAwaitingContent={session.isAwaitingContent}
      hasEverScannedAnything={hasEverScannedAnything}
      canStartProject
      hasNoProjects={projects.length === 0}
      api={api}
      status={status}
      log={log}
      onContentSaved={session.onContentSaved}
      onContentParked={session.onContentParked}
      {...(session.onConflictCopy ? { onConflictCopy: session.onConflictCopy } : {})}
      onChanged={session.onChanged}
      onRename={session.onRename}
      onTextSelectionChange={props.onTextSelectionChange}
      onProjectLanguageChange={onProjectLanguageChange}
      onFocusModeChange={props.onFocusModeChange}
      onMobileEditorFocusChange={props.onMobileEditorFocusChange}
      onCreateProject={props.onCreateProject}
      onExploreSample={() => void ops.loadSample()}
      onCreateDocument={() => void ops.newDocumentHere()}
    />
  );
}
