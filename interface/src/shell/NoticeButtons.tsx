// The trash and news buttons of the sidebar and the collapsed left rail, with
// their count badges and the trash's flash after a move to the trash.

import { Trans, useLingui } from "@lingui/react/macro";
import { Icon } from "../lib/icons";
import { useObservable } from "../lib/useObservable";
import { useWorkspace } from "../workspace/ui/context";
import { useShell } from "./shellContext";

export function Badge({ count }: { count: number }) {
  if (count <= 0) return null;
  return (
    <span className="penwold-rail-badge" aria-hidden="true">
      {count > 99 ? "99+" : count}
    </span>
  );
}

/** "rail": an icon button of the collapsed rail; "sidebar": a labelled button of the sidebar's foot. */
export function TrashButton({ look }: { look: "rail" | "sidebar" }) {
  const { t } = useLingui();
  const { store, undo } = useWorkspace();
  const { actions } = useShell();
  const trash = useObservable(store.trash);
  const flash = useObservable(undo.flash);
  const count = trash ? trash.projects.length + trash.documents.length : 0;
  const className = `${look === "rail" ? "penwold-rail-button" : "penwold-button penwold-button-quiet penwold-badged"}${flash > 0 ? " penwold-trash-flash" : ""}`;
  return (
    // A new flash value remounts the button, so the flash plays again.
    <button type="button" key={flash} className={className} aria-label={t`Open Trash`} title={t`Trash`} onClick={actions.openTrash}>
      <Icon name="trash" />
      {look === "sidebar" && <Trans>Trash</Trans>}
      <Badge count={count} />
    </button>
  );
}

/** The rail shows it only when there are announcements; the sidebar always. */
export function NewsButton({ look }: { look: "rail" | "sidebar" }) {
  const { t } = useLingui();
  const { actions, announcementCount } = useShell();
  if (look === "rail" && announcementCount.total === 0) return null;
  return look === "rail" ? (
    <button type="button" className="penwold-rail-button" aria-label={t`Open news`} title="News" onClick={actions.openNews}>
      <Icon name="news" />
      <Badge count={announcementCount.unread} />
    </button>
  ) : (
    <button type="button" className="penwold-button penwold-button-quiet penwold-badged" onClick={actions.openNews}>
      <Icon name="news" />
      News
      <Badge count={announcementCount.unread} />
    </button>
  );
}
