// The documents column's export menu. Its sections mount when it opens and
// go when it closes, so each reads fresh state every time.

import { useLingui } from "@lingui/react/macro";
import { useEffect, useRef, useState } from "react";
import { Icon } from "../lib/icons";
import { BackupSection } from "./BackupSection";
import type { DropboxRequests } from "./dropboxBackup";

export function ExportMenu({ requests, projectId }: { requests: DropboxRequests; projectId: string | null }) {
  const { t } = useLingui();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (event: PointerEvent) => {
      if (box.current && event.target instanceof Node && !box.current.contains(event.target)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && setOpen(false);
    document.addEventListener("pointerdown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const label = t`Export`;
  return (
    <span className="penwold-import-menu penwold-export-menu" ref={box}>
      <button type="button" className="penwold-icon-button" aria-label={label} title={label} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((was) => !was)}>
        <Icon name="exportFiles" />
      </button>
      {open && (
        <div className="penwold-menu penwold-import-menu-list penwold-export-menu-list" role="menu" aria-label={label}>
          <BackupSection requests={requests} projectId={projectId} />
        </div>
      )}
    </span>
  );
}
