import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect } from "react";
import type { UndoNotices } from "../state/undoNotice";
import { useObservable } from "../../lib/useObservable";

/** Ctrl+Alt+Z (Cmd+Option+Z on a Mac) runs the shown notice's Undo from anywhere. */
export function isUndoNoticeShortcut(event: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">): boolean {
  return (event.ctrlKey || event.metaKey) && event.altKey && !event.shiftKey && (event.code === "KeyZ" || event.key.toLowerCase() === "z");
}

/**
 * The notice after a move to the Trash, in a status region that stays
 * mounted so that screen readers announce each new notice. It waits while
 * the pointer or the focus is on it.
 */
export function UndoNoticeView({ notices }: { notices: UndoNotices }) {
  const { t } = useLingui();
  const notice = useObservable(notices.notice);
  useEffect(() => {
    if (!notice) return;
    const onKey = (event: KeyboardEvent) => {
      if (!isUndoNoticeShortcut(event)) return;
      event.preventDefault();
      void notices.runUndo();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [notice, notices]);
  return (
    <div className="penwold-undo-region" role="status" aria-live="polite">
      {notice && (
        <div
          className="penwold-undo-notice"
          key={notice.key}
          onPointerEnter={notices.pause}
          onPointerLeave={notices.resume}
          onFocus={notices.pause}
          onBlur={(event) => {
            if (!event.currentTarget.contains(event.relatedTarget as Node | null)) notices.resume();
          }}
        >
          <span className="penwold-undo-label">{notice.label}</span>
          <button type="button" className="penwold-undo-button" disabled={notice.running} title={t`Undo (Ctrl+Alt+Z)`} onClick={() => void notices.runUndo()}>
            <Trans>Undo</Trans>
          </button>
        </div>
      )}
    </div>
  );
}
