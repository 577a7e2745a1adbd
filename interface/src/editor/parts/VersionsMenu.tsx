import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useRef, useState } from "react";
import type { DocumentVersion } from "../../workspace/records/types";
import { versionBadge, versionLine, versionName } from "../versions/versionLabels";
import { MENU_VERSIONS } from "../versions/versionsController";

export interface VersionsMenuProps {
  versions: DocumentVersion[];
  versionCount: number;
  onCreate(): void;
  onChoose(version: DocumentVersion): void;
  onCompare?(version: DocumentVersion): void;
}

/** The footer's "Versions" menu: create one, or pick one of the newest to look at. */
export function VersionsMenu({ versions, versionCount, onCreate, onChoose, onCompare }: VersionsMenuProps) {
  const { t } = useLingui();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      if (root.current && event.target instanceof Node && !root.current.contains(event.target)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    window.addEventListener("mousedown", onDown);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("mousedown", onDown);
      window.removeEventListener("keydown", onKey);
    };
  }, [open]);
  const pick = (run: () => void) => () => {
    setOpen(false);
    run();
  };
  return (
    <div className="penwold-versions" ref={root}>
      <button type="button" className="penwold-editor-footer-button" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((was) => !was)}>
        <Trans>Versions</Trans>
        <span className="penwold-versions-count">{versionCount}</span>
      </button>
      {open && (
        <div className="penwold-versions-menu" role="menu" aria-label={t`Versions`}>
          <button type="button" role="menuitem" className="penwold-versions-item" onClick={pick(onCreate)}>
            <Trans>Create version</Trans>
          </button>
          <p className="penwold-versions-label" role="presentation">
            <Trans>Version history</Trans>
          </p>
          {versionCount === 0 || versions.length === 0 ? (
            <button type="button" role="menuitem" className="penwold-versions-item" disabled aria-disabled="true">
              <Trans>No saved versions yet</Trans>
            </button>
          ) : (
            versions.slice(0, MENU_VERSIONS).map((version) => {
              const badge = versionBadge(version);
              return (
                <div key={version.id} className="penwold-version-entry">
                  <button type="button" role="menuitem" className="penwold-versions-item penwold-version-row" onClick={pick(() => onChoose(version))}>
                    <span className="penwold-version-name">
                      {versionName(version)}
                      {badge && <span className="penwold-version-badge">{badge}</span>}
                    </span>
                    <span className="penwold-version-line">{versionLine(version)}</span>
                  </button>
                  {onCompare && (
                    <button type="button" role="menuitem" className="penwold-versions-item penwold-version-compare-button" aria-label={t`Compare with current`} title={t`Compare with current`} onClick={pick(() => onCompare(version))}>
                      <Trans>Compare</Trans>
                    </button>
                  )}
                </div>
              );
            })
          )}
        </div>
      )}
    </div>
  );
}
