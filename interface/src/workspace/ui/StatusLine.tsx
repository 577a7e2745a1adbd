import { useEffect, useState } from "react";
import { statusText, type SaveStatusStore } from "../state/saveStatus";
import { useObservable } from "./useObservable";

/** A minimal status line with the thin activity bar; the top bar takes it over later. */
export function StatusLine({ store }: { store: SaveStatusStore }) {
  const status = useObservable(store);
  const [barVisible, setBarVisible] = useState(false);
  useEffect(() => {
    if (status.quiet) {
      if (status.status !== "saving") setBarVisible(false);
      return;
    }
    setBarVisible(true);
    if (status.status === "saving") return;
    const timer = setTimeout(() => setBarVisible(false), 900);
    return () => clearTimeout(timer);
  }, [status]);
  return (
    <>
      <div className={`penwold-activity-bar penwold-activity-${status.status}${barVisible ? " is-visible" : ""}`} aria-hidden="true" />
      <p className={`penwold-status-line penwold-status-${status.status}`} role="status" aria-live="polite">
        <span className="penwold-status-mark" aria-hidden="true" />
        <span className="penwold-status-text">{statusText(status)}</span>
      </p>
    </>
  );
}
