import { Trans } from "@lingui/react/macro";
import { useEffect, useState } from "react";
import { useAssistant } from "./context";

export interface PreviewStatus {
  available: boolean;
  pausedToday: boolean;
}

export function readPreviewStatus(reply: unknown): PreviewStatus {
  const body = reply !== null && typeof reply === "object" ? (reply as Record<string, unknown>) : {};
  return { available: body.available === true, pausedToday: body.pausedToday === true };
}

/** The guide's status, fetched each time it is asked for; a failed fetch counts as no guide. */
export function usePreviewStatus(active: boolean): PreviewStatus | null {
  const { api } = useAssistant();
  const [status, setStatus] = useState<PreviewStatus | null>(null);
  useEffect(() => {
    if (!active) return;
    let live = true;
    api.previewStatus().then(
      (reply) => live && setStatus(readPreviewStatus(reply)),
      () => live && setStatus({ available: false, pausedToday: false }),
    );
    return () => {
      live = false;
    };
  }, [active, api]);
  return active ? status : null;
}

/** What the composer shows when the active provider has no key: the guide, or the call to add a key. */
export function KeyNotice({ status }: { status: PreviewStatus | null }) {
  const { openSettings, keys } = useAssistant();
  if (status?.available)
    return (
      <div className="penwold-ai-notice" role="note">
        <strong>
          <Trans>Penwold guide</Trans>
        </strong>
        <p>
          {status.pausedToday ? (
            <Trans>The guide is very busy today — try again tomorrow, or add your own key to keep going.</Trans>
          ) : (
            <Trans>Ask how Penwold works — the Scan, the Charter, importing a manuscript. For an assistant that reads your writing, connect Claude or add your own key.</Trans>
          )}
        </p>
        <button type="button" className="penwold-link-button" onClick={openSettings}>
          <Trans>Or add a key</Trans>
        </button>
      </div>
    );
  return (
    <div className="penwold-ai-notice" role="note">
      <strong>
        <Trans>Penwold needs an AI key to reply.</Trans>
      </strong>
      <p>
        {keys.persistent ? (
          <Trans>Bring your own key from a supported provider — Google Gemini has a free tier, so you can start at no cost. Keys stay in this browser.</Trans>
        ) : (
          <Trans>Bring your own key from a supported provider — Google Gemini has a free tier, so you can start at no cost. On this page keys stay in memory only, until you close or reload it.</Trans>
        )}
      </p>
      <button type="button" className="penwold-button penwold-button-primary" onClick={openSettings}>
        <Trans>Add a key</Trans>
      </button>
    </div>
  );
}
