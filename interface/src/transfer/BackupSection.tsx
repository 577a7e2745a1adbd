// The Backup section of the export menu: connect Dropbox, back up the selected
// project now, the last backup and its freshness, the daily backup switch, how
// many backups to keep, and disconnecting. It mounts when the menu opens (the
// status is read then) and goes with it.

import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useRef, useState } from "react";
import {
  CONNECT_LINK,
  DEFAULT_RETENTION,
  MAX_RETENTION,
  MIN_RETENTION,
  autoBackupOn,
  freshness,
  retentionToSend,
  type BackupRun,
  type DropboxRequests,
  type DropboxStatus,
} from "./dropboxBackup";

export interface BackupSectionProps {
  requests: DropboxRequests;
  projectId: string | null;
  /**
   * Inside the desktop app the page is not on the service's origin: the
   * connection starts from the address the service hands out, opened in the
   * system browser (window.open goes there).
   */
  connectElsewhere?: boolean;
  now?: () => number;
}

export function BackupSection({ requests, projectId, connectElsewhere = false, now = Date.now }: BackupSectionProps) {
  const [status, setStatus] = useState<DropboxStatus | null>(null);
  const [run, setRun] = useState<BackupRun>({ kind: "idle" });
  const [confirming, setConfirming] = useState(false);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    void requests.status().then((s) => {
      if (live.current) setStatus(s);
    });
    return () => {
      live.current = false;
    };
  }, [requests]);

  if (!status || !status.configured) return null;

  const backUp = async () => {
    if (!projectId) return;
    setRun({ kind: "running" });
    const reply = await requests.backup(projectId);
    if (!live.current) return;
    if (reply.ok) {
      setRun({ kind: "done", path: reply.path });
      // The status now has a last backup.
      setStatus((s) => (s ? { ...s, lastBackupAt: new Date(now()).toISOString() } : s));
    } else {
      setRun({ kind: "error", message: reply.error });
    }
  };

  return (
    <div className="penwold-menu-section penwold-backup-section" role="group" aria-labelledby="penwold-backup-heading">
      <h3 id="penwold-backup-heading" className="penwold-menu-heading">
        <Trans>Backup</Trans>
      </h3>
      {!status.connected ? (
        <a
          className="penwold-menu-item"
          role="menuitem"
          href={CONNECT_LINK}
          onClick={
            connectElsewhere
              ? (event) => {
                  event.preventDefault();
                  void requests.connectAddress().then((url) => url && window.open(url, "_blank"));
                }
              : undefined
          }
        >
          <Trans>Connect Dropbox…</Trans>
        </a>
      ) : (
        <>
          <button type="button" className="penwold-menu-item" role="menuitem" disabled={!projectId || run.kind === "running"} onClick={() => void backUp()}>
            {run.kind === "running" ? <Trans>Backing up…</Trans> : <Trans>Back up to Dropbox</Trans>}
          </button>
          <RunLine run={run} />
          {run.kind === "idle" && <LastBackup status={status} now={now()} />}
          <AutoBackupToggle
            status={status}
            onChange={(enabled) => {
              setStatus({ ...status, autoBackupEnabled: enabled });
              void requests.settings({ autoBackupEnabled: enabled });
            }}
          />
          <RetentionField
            limit={status.backupRetentionLimit ?? DEFAULT_RETENTION}
            onCommit={(limit) => {
              setStatus({ ...status, backupRetentionLimit: limit });
              void requests.settings({ backupRetentionLimit: limit });
            }}
          />
          <button type="button" className="penwold-menu-item" role="menuitem" onClick={() => setConfirming(true)}>
            <Trans>Disconnect Dropbox</Trans>
            {status.accountEmail && <span className="penwold-backup-account"> ({status.accountEmail})</span>}
          </button>
        </>
      )}
      {confirming && (
        <DisconnectConfirm
          onCancel={() => setConfirming(false)}
          onConfirm={() => {
            setConfirming(false);
            void requests.disconnect().then(() => {
              if (live.current) setStatus((s) => (s ? { ...s, connected: false, accountEmail: undefined } : s));
            });
          }}
        />
      )}
    </div>
  );
}

function RunLine({ run }: { run: BackupRun }) {
  const { t } = useLingui();
  if (run.kind === "done") {
    const where = run.path ?? t`your Dropbox`;
    return (
      <p className="penwold-backup-line" role="status">
        {t`Saved to ${where} ✓`}
      </p>
    );
  }
  if (run.kind === "error") {
    return (
      <p className="penwold-backup-line penwold-backup-error" role="alert">
        {run.message ?? t`Backup failed.`}
      </p>
    );
  }
  return null;
}

function LastBackup({ status, now }: { status: DropboxStatus; now: number }) {
  const state = freshness(status, now);
  if (state === "never") {
    return (
      <p className="penwold-backup-line penwold-backup-warning">
        <Trans>Automatic backup is on but has never run. Check that Dropbox is connected on the account you are signed in with.</Trans>
      </p>
    );
  }
  const at = status.lastBackupAt === undefined ? Number.NaN : Date.parse(status.lastBackupAt);
  if (!Number.isFinite(at)) return null;
  const when = new Date(at).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
  const stale = state === "stale";
  return (
    <p className={`penwold-backup-line${stale ? " penwold-backup-warning" : ""}`} data-freshness={state}>
      <Trans>Last backup:</Trans> {when}
      {stale && (
        <>
          {" — "}
          <Trans>the daily backup has not run since.</Trans>
        </>
      )}
    </p>
  );
}

function AutoBackupToggle({ status, onChange }: { status: DropboxStatus; onChange(enabled: boolean): void }) {
  const on = autoBackupOn(status);
  return (
    <label className="penwold-menu-item penwold-backup-toggle" role="menuitemcheckbox" aria-checked={on}>
      <input type="checkbox" checked={on} onChange={(event) => onChange(event.target.checked)} />
      <Trans>Automatic daily backup</Trans>
    </label>
  );
}

function RetentionField({ limit, onCommit }: { limit: number; onCommit(limit: number): void }) {
  const { t } = useLingui();
  const [text, setText] = useState(String(limit));
  return (
    <label className="penwold-menu-item penwold-backup-retention">
      <Trans>Keep last</Trans>
      <input
        type="number"
        min={MIN_RETENTION}
        max={MAX_RETENTION}
        value={text}
        aria-label={t`Backups to keep`}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            event.currentTarget.blur();
          }
        }}
        onBlur={() => {
          const value = retentionToSend(text);
          if (value !== null) onCommit(value);
        }}
      />
      <Trans>backups</Trans>
    </label>
  );
}

function DisconnectConfirm({ onCancel, onConfirm }: { onCancel(): void; onConfirm(): void }) {
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);
  return (
    <div className="penwold-dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onCancel()}>
      <div
        className="penwold-dialog penwold-dialog-small"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="penwold-dropbox-disconnect-title"
        aria-describedby="penwold-dropbox-disconnect-message"
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.stopPropagation();
            onCancel();
          }
        }}
      >
        <h2 id="penwold-dropbox-disconnect-title" className="penwold-dialog-title">
          <Trans>Disconnect Dropbox?</Trans>
        </h2>
        <p id="penwold-dropbox-disconnect-message" className="penwold-dialog-description">
          <Trans>Existing backups stay in your Dropbox.</Trans>
        </p>
        <div className="penwold-dialog-actions">
          <button ref={cancel} type="button" className="penwold-button" onClick={onCancel}>
            <Trans>Cancel</Trans>
          </button>
          <button type="button" className="penwold-button penwold-button-danger" onClick={onConfirm}>
            <Trans>Disconnect</Trans>
          </button>
        </div>
      </div>
    </div>
  );
}
