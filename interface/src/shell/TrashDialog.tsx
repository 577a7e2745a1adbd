// The Trash: what was deleted in the last 30 days, restored where it was or
// deleted for good, one action at a time.

import { plural } from "@lingui/core/macro";
import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useMemo, useRef, useState } from "react";
import { Icon } from "../lib/icons";
import { useObservable } from "../lib/useObservable";
import { createTrashActions, daysSinceDeleted, type TrashKind } from "../workspace/state/trashActions";
import { useWorkspace } from "../workspace/ui/context";
import { useShell } from "./shellContext";
import { useFocusTrap } from "../lib/dialogs/focusTrap";

export function TrashDialog({ onClose, now = Date.now }: { onClose(): void; now?: () => number }) {
  const { t } = useLingui();
  const { store, status, dialogs } = useWorkspace();
  const { api, log } = useShell();
  const listing = useObservable(store.trash);
  const actions = useMemo(() => createTrashActions({ api, store, status, log }), [api, store, status, log]);
  const [busy, setBusy] = useState(false);
  const closeButton = useRef<HTMLButtonElement>(null);
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box);

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    closeButton.current?.focus();
    void store.loadTrash();
    return () => before?.focus();
  }, [store]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !busy && !event.defaultPrevented) {
        event.preventDefault();
        onClose();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [busy, onClose]);

  const projects = listing?.projects ?? [];
  const documents = listing?.documents ?? [];
  const total = projects.length + documents.length;

  const when = (deletedAt: unknown): string => {
    const days = daysSinceDeleted(deletedAt, now());
    if (days === null) return t`recently`;
    if (days <= 0) return t`today`;
    if (days === 1) return t`yesterday`;
    return plural(days, { one: "# day ago", other: "# days ago" });
  };

  const act = async (run: () => Promise<unknown>) => {
    if (busy) return;
    setBusy(true);
    try {
      await run();
    } finally {
      setBusy(false);
    }
  };
  const restore = (kind: TrashKind, id: string) => act(() => actions.restore(kind, id));
  const remove = (kind: TrashKind, id: string, name: string) =>
    act(async () => {
      const yes = await dialogs.confirm({
        title: t`Delete "${name}" forever?`,
        description: t`This cannot be undone.`,
        confirmLabel: t`Delete forever`,
        destructive: true,
      });
      if (yes) await actions.deleteForever(kind, id);
    });
  const empty = () =>
    act(async () => {
      const yes = await dialogs.confirm({
        title: t`Empty the Trash?`,
        description: plural(total, {
          one: "# item will be deleted forever. This cannot be undone.",
          other: "# items will be deleted forever. This cannot be undone.",
        }),
        confirmLabel: t`Empty Trash`,
        destructive: true,
      });
      if (yes) await actions.empty();
    });

  const row = (key: string, icon: "project" | "folder" | "document", name: string, detail: string, kind: TrashKind, id: string) => (
    <li key={key} className="penwold-trash-row">
      <Icon name={icon} />
      <span className="penwold-trash-row-text">
        <span className="penwold-trash-row-name">{name}</span>
        <span className="penwold-trash-row-detail">{detail}</span>
      </span>
      <button type="button" className="penwold-button" disabled={busy} aria-label={t`Restore "${name}"`} onClick={() => void restore(kind, id)}>
        <Trans>Restore</Trans>
      </button>
      <button type="button" className="penwold-button penwold-button-quiet" disabled={busy} aria-label={t`Delete "${name}" forever`} onClick={() => void remove(kind, id, name)}>
        <Trans>Delete</Trans>
      </button>
    </li>
  );

  return (
    <div className="penwold-dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && !busy && onClose()}>
      <div ref={box} className="penwold-dialog penwold-trash" role="dialog" aria-modal="true" aria-labelledby="penwold-trash-title" aria-describedby="penwold-trash-subtitle">
        <p className="penwold-eyebrow">
          <Trans>Trash</Trans>
        </p>
        <h2 id="penwold-trash-title" className="penwold-dialog-title">
          {total === 0 ? <Trans>Nothing in the Trash</Trans> : plural(total, { one: "# item deleted", other: "# items deleted" })}
        </h2>
        <p id="penwold-trash-subtitle" className="penwold-dialog-description">
          <Trans>They stay for 30 days, then they are deleted forever. Trashed items are invisible to the AI, exports, and backups.</Trans>
        </p>
        {total === 0 ? (
          <p className="penwold-pane-note">
            <Trans>Deleted chapters and projects wait here before they go for good.</Trans>
          </p>
        ) : (
          <ul className="penwold-trash-list">
            {projects.map((p) => row(`p-${p.id}`, "project", p.name, t`Project · ${when(p.deletedAt)}`, "project", p.id))}
            {documents.map((d) => {
              const parts = [d.projectName];
              if (d.itemsInside > 0) parts.push(plural(d.itemsInside, { one: "# item inside", other: "# items inside" }));
              parts.push(when(d.deletedAt));
              return row(`d-${d.id}`, d.nodeKind === "folder" ? "folder" : "document", d.title, parts.join(" · "), "document", d.id);
            })}
          </ul>
        )}
        <div className="penwold-dialog-actions">
          {total > 0 && (
            <>
              <span className="penwold-footnote">
                <Trans>Restoring puts an item back where it was.</Trans>
              </span>
              <button type="button" className="penwold-button penwold-button-danger" disabled={busy} onClick={() => void empty()}>
                <Trans>Empty Trash</Trans>
              </button>
            </>
          )}
          <button ref={closeButton} type="button" className="penwold-button" disabled={busy} onClick={onClose}>
            <Trans>Close</Trans>
          </button>
        </div>
      </div>
    </div>
  );
}
