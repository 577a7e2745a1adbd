// The top bar's presence notice: another client is at work in this document.
// Nothing is locked; the notice only says so, and a click dismisses it until
// a different read arrives.

import { useLingui } from "@lingui/react/macro";
import { useEffect, useState } from "react";
import type { ConnectorActivity } from "../records/types";
import { useObservable } from "../../lib/useObservable";
import { createPresence, presenceWho } from "./presence";
import { pageTimers, type Timers } from "../../lib/timers";
import "./presence.css";

export function PresenceNotice({ activity, now, timers }: { activity: ConnectorActivity | null; now?: () => number; timers?: Timers }) {
  const { t } = useLingui();
  const [presence] = useState(() => createPresence(timers ?? (now ? { ...pageTimers, now } : pageTimers)));
  useObservable(presence.state);
  useEffect(() => {
    presence.watch(activity);
  }, [presence, activity]);
  useEffect(() => () => presence.dispose(), [presence]);

  if (!presence.shown()) return null;
  const who = presenceWho(activity) ?? t`An assistant`;
  const tooltip = t`Nothing is locked — if you both write, Penwold keeps both versions. Click to dismiss.`;
  return (
    <button type="button" className="penwold-presence" title={tooltip} onClick={() => presence.dismiss()}>
      <span className="penwold-presence-dot" aria-hidden="true" />
      <span className="penwold-presence-text">{t`${who} is working here`}</span>
    </button>
  );
}
