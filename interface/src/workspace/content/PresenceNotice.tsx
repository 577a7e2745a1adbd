// Stand-in: the top bar's presence notice, shown when another client is at work here.
import type { ConnectorActivity } from "../records/types";

export function PresenceNotice(_props: { activity: ConnectorActivity | null; now?: () => number }) {
  return null;
}
