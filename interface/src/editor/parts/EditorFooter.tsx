import { Trans } from "@lingui/react/macro";
import type { Observable } from "../../lib/observable";
import { useObservable } from "../../lib/useObservable";
import type { DocumentControllerState } from "../document/documentController";
import { groupDigits } from "../stats/textStats";
import type { VersionsController } from "../versions/versionsController";
import { VersionsMenu } from "./VersionsMenu";

export interface EditorFooterProps {
  counts: Observable<DocumentControllerState>;
  versions: VersionsController;
}

function Counts({ counts }: { counts: Observable<DocumentControllerState> }) {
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
  return <VersionsMenu versions={state.versions} versionCount={state.versionCount} onCreate={() => void versions.create()} onChoose={versions.choose} onCompare={(version) => versions.compare(version, null)} />;
}

/** Under the text: the versions on the left, the counts on the right. */
export function EditorFooter(props: EditorFooterProps) {
  return (
    <footer className="penwold-editor-footer">
      <Versions versions={props.versions} />
      <span className="penwold-editor-footer-right">
        <Counts counts={props.counts} />
      </span>
    </footer>
  );
}
