import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect } from "react";
import type { DocumentVersion } from "../../workspace/records/types";
import { versionDescription, versionName, versionTime } from "../versions/versionLabels";
import type { VersionSheet } from "../versions/versionsController";

export interface VersionSheetViewProps {
  sheet: VersionSheet;
  onClose(): void;
  onCopy(): void;
  onRestore(): void;
  /** The document's other versions, for "Compare with..." */
  versions: readonly DocumentVersion[];
  /** Compares the sheet's version with the current text (null) or another version. */
  onCompare(other: DocumentVersion | null): void;
}

/** One version at the side: its Markdown, read only, to copy or to restore. */
export function VersionSheetView({ sheet, onClose, onCopy, onRestore, versions, onCompare }: VersionSheetViewProps) {
  const { t } = useLingui();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !document.querySelector(".penwold-dialog-backdrop")) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  const name = versionName(sheet.version);
  const ready = sheet.loaded !== null && !sheet.restoring;
  return (
    <aside className="penwold-version-sheet" role="dialog" aria-label={name}>
      <header className="penwold-version-sheet-head">
        <h2 className="penwold-version-sheet-title">{name}</h2>
        <button type="button" className="penwold-icon-button" aria-label={t`Close`} onClick={onClose}>
          ×
        </button>
      </header>
      <p className="penwold-version-sheet-description">{versionDescription(sheet.version, sheet.loaded)}</p>
      <textarea
        className="penwold-version-markup"
        readOnly
        aria-label={t`Version markup`}
        value={sheet.loaded?.markdown ?? ""}
        aria-busy={sheet.loaded === null && !sheet.failed}
      />
      <div className="penwold-version-sheet-actions penwold-version-compare">
        <button type="button" className="penwold-button" onClick={() => onCompare(null)}>
          <Trans>Compare with current</Trans>
        </button>
        <select
          className="penwold-select"
          aria-label={t`Compare with...`}
          value=""
          onChange={(event) => {
            const other = versions.find((version) => version.id === event.target.value);
            if (other) onCompare(other);
          }}
        >
          <option value="">{t`Compare with...`}</option>
          {versions
            .filter((version) => version.id !== sheet.version.id)
            .map((version) => (
              <option key={version.id} value={version.id}>
                {`${versionName(version)} · ${versionTime(version.createdAt)}`}
              </option>
            ))}
        </select>
      </div>
      <div className="penwold-version-sheet-actions">
        <button type="button" className="penwold-button" disabled={!ready} onClick={onCopy}>
          <Trans>Copy markup</Trans>
        </button>
        <button type="button" className="penwold-button penwold-button-primary" disabled={!ready} onClick={onRestore}>
          <Trans>Restore version</Trans>
        </button>
      </div>
    </aside>
  );
}
