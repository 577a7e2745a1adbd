import { Trans, useLingui } from "@lingui/react/macro";
import type { ReactNode } from "react";
import type { Observable } from "../../lib/observable";
import type { ProjectLanguage } from "../../workspace/records/types";
import { useObservable } from "../../lib/useObservable";
import type { DocumentControllerState } from "../document/documentController";
import type { EditorMode } from "../types";
import { LanguageSelect } from "./LanguageSelect";
import { DOCUMENT_TITLE_ID, TitleField } from "./TitleField";

/** Places for the header's later controls, in the order they stand. */
export interface HeaderSlots {
  /** "Formatted", "Hybrid", "Markup". */
  viewSwitch?: ReactNode;
  /** "Find and replace". */
  find?: ReactNode;
  /** "Scan" and the "Penwold actions" menu. */
  assistant?: ReactNode;
  /** "Writing preferences". */
  preferences?: ReactNode;
}

export interface EditorHeaderProps {
  editorMode: EditorMode;
  title: string;
  onRename(title: string): void;
  projectLanguage: ProjectLanguage;
  detectedLanguage: string | null;
  onProjectLanguageChange?(language: ProjectLanguage): Promise<void>;
  history: Observable<DocumentControllerState>;
  onUndo(): void;
  onRedo(): void;
  isFocusMode: boolean;
  onFocusModeChange(on: boolean): void;
  slots?: HeaderSlots;
}

function HistoryButtons({ history, onUndo, onRedo }: Pick<EditorHeaderProps, "history" | "onUndo" | "onRedo">) {
  const { canUndo, canRedo } = useObservable(history);
  return (
    <>
      <button type="button" className="penwold-editor-tool" disabled={!canUndo} onClick={onUndo}>
        <Trans>Undo</Trans>
      </button>
      <button type="button" className="penwold-editor-tool" disabled={!canRedo} onClick={onRedo}>
        <Trans>Redo</Trans>
      </button>
    </>
  );
}

/** Above the text: the title, the project language and the document's tools. */
export function EditorHeader(props: EditorHeaderProps) {
  const { t } = useLingui();
  const { slots = {} } = props;
  return (
    <header className="penwold-editor-header">
      <div className="penwold-editor-toolbar" role="toolbar" aria-label={t`Document tools`}>
        <LanguageSelect value={props.projectLanguage} detected={props.detectedLanguage} onChange={props.onProjectLanguageChange} />
        {slots.viewSwitch}
        <span className="penwold-editor-toolbar-spacer" />
        <HistoryButtons history={props.history} onUndo={props.onUndo} onRedo={props.onRedo} />
        {slots.find}
        {slots.assistant}
        {!props.isFocusMode && (
          <button type="button" className="penwold-editor-tool" onClick={() => props.onFocusModeChange(true)}>
            <Trans>Focus mode</Trans>
          </button>
        )}
        {slots.preferences}
      </div>
      <div className="penwold-editor-title-row">
        {props.editorMode === "projectBrief" ? (
          <h1 id={DOCUMENT_TITLE_ID} className="penwold-editor-fixed-title">
            <Trans>Project Brief</Trans>
          </h1>
        ) : (
          <TitleField title={props.title} onCommit={props.onRename} />
        )}
      </div>
    </header>
  );
}
