import { Trans } from "@lingui/react/macro";
import type { UndoNotices } from "../state/undoNotice";
import { useObservable } from "../../lib/useObservable";

export function UndoNoticeView({ notices }: { notices: UndoNotices }) {
  const notice = useObservable(notices.notice);
  if (!notice) return null;
  return (
    <div className="penwold-undo-notice" role="status" key={notice.key}>
      <span className="penwold-undo-label">{notice.label}</span>
      <button type="button" className="penwold-undo-button" disabled={notice.running} onClick={() => void notices.runUndo()}>
        <Trans>Undo</Trans>
      </button>
    </div>
  );
}
