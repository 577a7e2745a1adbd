// The update notice at the bottom-left of the window: shown a few seconds
// after the workspace opens when the host's updater has a newer version, or
// at once after "Check for Updates…"; and the "up to date" card after an
// on-demand check that found nothing.

import { Trans } from "@lingui/react/macro";
import { useEffect, useRef, useState } from "react";
import { pageTimers, type Timeouts } from "../lib/timers";
import { FIRST_CHECK_MS, MESSAGE_CARD_RECHECK_MS, firstLineOfNotes, type PendingUpdate, type Updater } from "./updates";
import "./updateNotice.css";

export const CHECK_UPDATES_EVENT = "penwold:check-updates";

/** Another bottom-left card (a backup's, a notification's) is on screen. */
function messageCardShown(): boolean {
  return document.querySelector("[data-app-message]") !== null;
}

export interface UpdateNoticeProps {
  updater: Updater;
  /** Opens the product site's changelog in the system browser. */
  openChangelog(): void;
  timers?: Timeouts;
  hasMessageCard?: () => boolean;
}

export function UpdateNotice({ updater, openChangelog, timers = pageTimers, hasMessageCard = messageCardShown }: UpdateNoticeProps) {
  const [update, setUpdate] = useState<PendingUpdate | null>(null);
  const [installing, setInstalling] = useState(false);
  const [failed, setFailed] = useState(false);
  const [upToDate, setUpToDate] = useState(false);
  const live = useRef(true);

  // The automatic check: once, 4 s after mounting, then waiting for other cards to go.
  useEffect(() => {
    live.current = true;
    let handle: unknown = null;
    const showWhenClear = (found: PendingUpdate) => {
      if (!live.current) return;
      if (hasMessageCard()) {
        handle = timers.setTimeout(() => showWhenClear(found), MESSAGE_CARD_RECHECK_MS);
        return;
      }
      setUpdate(found);
    };
    handle = timers.setTimeout(() => {
      void updater.check().then((found) => {
        if (found) showWhenClear(found);
      });
    }, FIRST_CHECK_MS);
    return () => {
      live.current = false;
      if (handle !== null) timers.clearTimeout(handle);
    };
  }, [updater, timers, hasMessageCard]);

  // "Check for Updates…" from the menu.
  useEffect(() => {
    const onCheck = () => {
      setUpToDate(false);
      void updater.check().then((found) => {
        if (!live.current) return;
        if (found) {
          setFailed(false);
          setUpdate(found);
        } else {
          setUpToDate(true);
        }
      });
    };
    window.addEventListener(CHECK_UPDATES_EVENT, onCheck);
    return () => window.removeEventListener(CHECK_UPDATES_EVENT, onCheck);
  }, [updater]);

  const install = async () => {
    if (!update || installing) return;
    setInstalling(true);
    setFailed(false);
    try {
      await update.install();
    } catch {
      setInstalling(false);
      setFailed(true);
    }
  };

  if (update) {
    const summary = firstLineOfNotes(update.notes);
    const version = update.version;
    return (
      <div className="penwold-update-notice" role="status">
        <p className="penwold-update-title">
          <Trans>Penwold {version} is ready</Trans>
        </p>
        {summary && <p className="penwold-update-summary">{summary}</p>}
        <p className="penwold-update-line">
          {failed ? (
            <Trans>The update could not be installed. Penwold is still running the version you had.</Trans>
          ) : (
            <Trans>Installing takes a moment and restarts Penwold. Save what you are writing first.</Trans>
          )}
        </p>
        <div className="penwold-update-actions">
          <button type="button" className="penwold-button penwold-button-primary" disabled={installing} onClick={() => void install()}>
            {installing ? <Trans>Installing…</Trans> : <Trans>Install and restart</Trans>}
          </button>
          <button type="button" className="penwold-button" disabled={installing} onClick={() => setUpdate(null)}>
            <Trans>Not now</Trans>
          </button>
          <button type="button" className="penwold-button penwold-button-quiet" onClick={openChangelog}>
            <Trans>What's new</Trans>
          </button>
        </div>
      </div>
    );
  }
  if (upToDate) {
    return (
      <div className="penwold-update-notice" role="status">
        <p className="penwold-update-title">
          <Trans>Penwold is up to date</Trans>
        </p>
        <div className="penwold-update-actions">
          <button type="button" className="penwold-button" onClick={() => setUpToDate(false)}>
            <Trans>Close</Trans>
          </button>
        </div>
      </div>
    );
  }
  return null;
}
