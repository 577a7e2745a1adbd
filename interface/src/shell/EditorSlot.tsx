// The main pane's editor: the open document's content and the shell's
// navigation state turned into the editor pane the document editor reads.

import { useContext, useMemo, useState } from "react";
import { observable } from "../lib/observable";
import { DEFAULT_WRITING } from "./prefs/writing";
import { WritingPreferencesSheet } from "./WritingPreferencesSheet";
import { DocumentEditor } from "../editor/DocumentEditor";
import { EditorPaneProvider, type EditorPane } from "../editor/pane";
import { browserEditorTimers } from "../editor/timing";
import type { EditorMode, RevealRequest } from "../editor/types";
import type { EditorContent } from "../workspace/content/types";
import type { ProjectLanguage } from "../workspace/records/types";
import { detectLanguage } from "../workspace/tree/language";
import { useWorkspace } from "../workspace/ui/context";
import { useObservable } from "../lib/useObservable";
import type { Api } from "../workspace/client/api";
import { ShellContext } from "./shellContext";
import { EditorTips } from "../scan/EditorTips";
import { startScan, useRescanWords } from "../scan/ScanButton";
import { wordCount } from "../scan/scanPrompts";

// Without the shell (tests of the slot alone) there are no stored tips.
const NO_TIPS_STORE = observable<unknown>(null);

/** Stands in for the writing store where no shell provides one (the editor's own tests). */
const NO_WRITING = observable(DEFAULT_WRITING);

export interface EditorSlotProps {
  /** The open document's content (one per workspace: the shell also feeds the presence notice from it). */
  content: EditorContent;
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
  const { store, ops, status, dialogs } = useWorkspace();
  const { api, log, content } = props;
  const projects = useObservable(store.projects);
  const selection = useObservable(store.selection);
  const project = projects.find((p) => p.id === selection.projectId);
  const documentId = content.document?.id ?? null;
  // The writing preferences, where the shell provides them.
  const shell = useContext(ShellContext);
  const shellPrefs = shell?.prefs ?? null;
  const writing = shellPrefs?.writing ?? null;
  const typography = useObservable(writing ?? NO_WRITING);
  const [prefsOpen, setPrefsOpen] = useState(false);
  const askAssistant = shell?.actions.askAssistant;

  const annotations = useMemo(
    () => (project && documentId ? project.annotations.filter((a) => a.documentId === documentId) : []),
    [project, documentId],
  );
  const detectedLanguage = useMemo(() => (project ? detectLanguage(project) : null), [project]);

  const onProjectLanguageChange = async (language: ProjectLanguage) => {
    if (!project) return;
    try {
      await ops.setLanguage(project.id, language);
    } catch (error) {
      status.report("error", "project", "Could not change the project language");
      log("Could not change the project language", error);
    }
  };

  const reloadProject = () => (project ? store.reload(project.id) : Promise.resolve());
  const noteActions: Partial<EditorPane> =
    project && documentId
      ? {
          onAddAnnotation: async (input) => {
            try {
              await api.createAnnotation(documentId, input);
            } catch (error) {
              log("Could not add note", error);
              status.report("error", "document", "Could not add note");
            }
            await reloadProject();
          },
          onUpdateAnnotation: async (id, body) => {
            try {
              await api.updateAnnotation(id, { body });
            } catch (error) {
              log("Could not update note", error);
              status.report("error", "document", "Could not update note");
            }
            await reloadProject();
          },
          onMoveAnnotations: (moves) => {
            const byId = new Map(moves.map((move) => [move.id, move]));
            store.projects.set((list) =>
              list.map((p) =>
                p.id !== project.id ? p : { ...p, annotations: p.annotations.map((a) => (byId.has(a.id) ? { ...a, ...byId.get(a.id)! } : a)) },
              ),
            );
            for (const move of moves)
              void api.updateAnnotation(move.id, { rangeFrom: move.rangeFrom, rangeTo: move.rangeTo, quote: move.quote }).catch((error: unknown) => {
                log("Could not save where a note now stands", error);
              });
          },
        }
      : {};

  const rescanWords = useRescanWords();
  const shellTips = useObservable(shell?.prefs.tips ?? NO_TIPS_STORE);
  const anyScanned = projects.some((p) => p.documents.some((d) => d.scanState === "fresh" || d.scanState === "outdated"));
  const brief = project?.documents.find((d) => !d.parentId && (d.title === "Project Brief" || d.title === "Story Sketch"));
  const open = content.document;
  const openText = open?.contentText ?? "";
  const tips =
    shell && project && open ? (
      <EditorTips
        key={open.id}
        tips={shellTips}
        onTipsChange={(next) => shell.prefs.tips.patch(next)}
        projectId={project.id}
        documentId={props.editorMode === "projectBrief" ? null : open.id}
        anyScanned={anyScanned}
        document={props.editorMode === "projectBrief" ? null : { scanState: open.scanState, characters: [...openText].length }}
        briefCharacters={brief?.metrics?.characters ?? [...(brief?.preview ?? "")].length}
        assistantAvailable
        words={wordCount(openText)}
        advancedStatus={(projectId, doc) => api.advancedReading(projectId, doc)}
        onScan={() =>
          void startScan({
            selectedText: "",
            scanState: open.scanState,
            isBrief: props.editorMode === "projectBrief",
            projectLanguage: project.language,
            detectedLanguage,
            confirm: (request) => dialogs.confirm(request),
            onReviewRequest: (request) => shell.actions.askAssistant(request),
            words: rescanWords,
          })
        }
        onOpenBrief={() => shell.actions.openTab("brief")}
        onTakeOffer={(question) => shell.actions.askAssistant({ prompt: question, autoSend: false, useAdvancedGift: true })}
      />
    ) : null;

  const pane: EditorPane = {
    document: content.document,
    selectedDocuments: content.selectedDocuments,
    annotations,
    revealRequest: props.revealRequest,
    editorMode: props.editorMode ?? "document",
    projectLanguage: project?.language ?? "auto",
    detectedLanguage,
    isFocusMode: props.isFocusMode,
    isMobileEditorFocused: props.isMobileEditorFocused,
    isAwaitingContent: content.isAwaitingContent,
    canStartProject: true,
    canExploreSample: projects.length === 0,
    ...(writing
      ? {
          editorViewMode: typography.editorViewMode,
          onEditorViewModeChange: (view) => writing.setField("editorViewMode", view),
          markupPasteMode: typography.markupPasteMode,
          typography,
          openWritingPreferences: () => setPrefsOpen(true),
          sourceSurface: {
            paragraphStyle: typography.paragraphStyle,
            showParagraphNumbers: typography.showParagraphNumbers,
            showSpaces: typography.showSpaces,
            showBlockEndMarks: typography.showBlockEndMarks,
          },
        }
      : {}),
    api,
    status,
    log,
    dialogs,
    timers: browserEditorTimers,
    onContentSaved: content.onContentSaved,
    onContentParked: content.onContentParked,
    ...(content.onConflictCopy ? { onConflictCopy: content.onConflictCopy } : {}),
    onChanged: content.onChanged,
    onRename: content.onRename,
    onTextSelectionChange: props.onTextSelectionChange,
    onProjectLanguageChange,
    onFocusModeChange: props.onFocusModeChange,
    onMobileEditorFocusChange: props.onMobileEditorFocusChange,
    onCreateProject: props.onCreateProject,
    onExploreSample: () => void ops.loadSample(),
    onCreateDocument: () => void ops.newDocumentHere(),
    ...(askAssistant && project ? { onAskAssistant: (handOff) => askAssistant(handOff) } : {}),
    ...noteActions,
    tips,
    ...(shell && project ? { onReviewRequest: (request) => shell.actions.askAssistant(request) } : {}),
  };

  return (
    <EditorPaneProvider pane={pane}>
      <DocumentEditor key={(props.editorMode === "projectBrief" ? documentId : selection.documentId) ?? "none"} />
      {writing && shellPrefs && <WritingPreferencesSheet open={prefsOpen} onClose={() => setPrefsOpen(false)} writing={writing} layout={shellPrefs.layout} />}
    </EditorPaneProvider>
  );
}
