import { useEffect, useState } from "react";
import { statusText, type SaveStatusStore } from "../state/saveStatus";
import { useObservable } from "../../lib/useObservable";

export const ACTIVITY_FADE_MS = 900;
/** How long a finished action's own message ("Moved to Trash") stays before the line says only what is saved. */
export const MESSAGE_SHOWN_MS = 6000;

/**
 * The save-status line: a spinner while saving, an error mark on error, a
 * check otherwise, and the text. A finished action's message is news only for
 * a while; then the line falls back to the scope's wording ("Saved project").
 * Errors and saves in progress stay until the next report.
 */
export function StatusLine({ store }: { store: SaveStatusStore }) {
  const reported = useObservable(store);
  const [expired, setExpired] = useState<typeof reported | null>(null);
  const expires = reported.status === "saved" && !reported.quiet && reported.message !== null;
  useEffect(() => {
    if (!expires) return;
    const timer = setTimeout(() => setExpired(reported), MESSAGE_SHOWN_MS);
    return () => clearTimeout(timer);
  }, [expires, reported]);
  const status = expired === reported ? { ...reported, message: null } : reported;
  return (
    <p className={`penwold-status-line penwold-status-${status.status}`} role="status" aria-live="polite">
      <span className="penwold-status-mark" aria-hidden="true">
        {status.status === "error" ? "!" : status.status === "saved" ? <CheckMark /> : null}
      </span>
      <span className="penwold-status-text">{statusText(status)}</span>
    </p>
  );
}

function CheckMark() {
  return (
    <svg viewBox="0 0 10 10" width="10" height="10" focusable="false">
      <path d="M2 5.3l2 2L8 3" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

/**
 * The one-pixel bar across the top of the window: it runs while saving,
 * turns green on saved or red on error, and fades 900 ms after the last
 * report. Quiet reports do not light it; a quiet report that is not a save in
 * progress hides it.
 */
export function ActivityBar({ store }: { store: SaveStatusStore }) {
  const status = useObservable(store);
  const [visible, setVisible] = useState(false);
  useEffect(() => {
    if (status.quiet) {
      if (status.status !== "saving") setVisible(false);
      return;
    }
    setVisible(true);
    if (status.status === "saving") return;
    const timer = setTimeout(() => setVisible(false), ACTIVITY_FADE_MS);
    return () => clearTimeout(timer);
  }, [status]);
  return <div className={`penwold-activity-bar penwold-activity-${status.status}${visible ? " is-visible" : ""}`} aria-hidden="true" data-testid="activity-bar" />;
}
