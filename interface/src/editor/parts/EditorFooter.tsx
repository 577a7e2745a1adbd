import { Trans, useLingui } from "@lingui/react/macro";
import type { Observable } from "../../lib/observable";
import { useObservable } from "../../lib/useObservable";
import type { EditorSessionState } from "../session/editorSession";
import { groupDigits } from "../stats/textStats";
import type { VersionsController } from "../versions/versionsController";
import { VersionsMenu } from "./VersionsMenu";

export interface EditorFooterProps {
  counts: Observable<EditorSessionState>;
  versions: VersionsController;
  isFocusMode: boolean;
  onAskPenwold?(text: string): void;
  onOpenAISettings?(): void;
  onOpenPenwoldChat?(): void;
}

function Counts({ counts }: { counts: Observable<EditorSessionState> }) {
  const { words, chars } = useObservable(counts);
  const shownWords = groupDigits(words);
  const shownChars = groupDigits(chars);
  return (
    <span className="penwold-editor-counts" aria-live="off">
      <Trans>{shownWords} words</Trans>
      <span aria-hidden="true"> · </span>
      <Trans>{shownChars} chars</Trans>
    </span>
  );
}

function Versions({ versions }: { versions: VersionsController }) {
  const state = useObservable(versions.state);
  return <VersionsMenu versions={state.versions} versionCount={state.versionCount} onCreate={() => void versions.create()} onChoose={versions.choose} />;
}

/** Under the text: the versions on the left, the counts on the right. */
export function EditorFooter(props: EditorFooterProps) {
  const { t } = useLingui();
  return (
    <footer className="penwold-editor-footer">
      <Versions versions={props.versions} />
      <span className="penwold-editor-footer-right">
        <Counts counts={props.counts} />
        {props.isFocusMode && props.onAskPenwold && (
          <input
            className="penwold-editor-ask"
            placeholder={t`Write to Penwold…`}
            aria-label={t`Write to Penwold`}
            value=""
            onFocus={() => props.onAskPenwold?.("")}
            onChange={(event) => props.onAskPenwold?.(event.target.value)}
          />
        )}
        {props.onOpenAISettings && (
          <button type="button" className="penwold-icon-button penwold-small-screen-only" aria-label={t`AI API keys`} onClick={props.onOpenAISettings}>
            ⚿
          </button>
        )}
        {props.onOpenPenwoldChat && (
          <button type="button" className="penwold-icon-button penwold-small-screen-only" aria-label={t`Open Penwold chat`} onClick={props.onOpenPenwoldChat}>
            ✎
          </button>
        )}
      </span>
    </footer>
  );
}
